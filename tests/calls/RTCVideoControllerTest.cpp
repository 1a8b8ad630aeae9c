// The holder of the calls library's objects: commands reach only a running view, and letting go of
// the objects releases every one of them in the calls library.
#include <gtest/gtest.h>

#include <stdlib.h>

#include "FakeCalls.hpp"
#include "calls/RTCVideoController.hpp"
#include "palvero/config/HostApp.hpp"
#include "platform/CallsLibraryLoader.hpp"

namespace palvero::detail {
namespace {

class RTCVideoControllerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ::unsetenv("PALVERO_CALLS_LIBRARY");
        platform::forgetCallsLibraryForTesting();
        RTCVideoController::sharedInstance().resetForTesting();
    }
    void TearDown() override {
        RTCVideoController::sharedInstance().resetForTesting();
        platform::forgetCallsLibraryForTesting();
        HostApp::install(HostApp());
    }
    static RTCVideoController& controller() { return RTCVideoController::sharedInstance(); }
};

TEST_F(RTCVideoControllerTest, WithoutACallsLibraryNothingIsMadeAndCommandsGoNowhere) {
    controller().callingEventsObject();
    controller().palveroRTCViewBuilderObject();
    controller().palveroRTCViewObject();
    controller().muteAudio();
    EXPECT_FALSE(controller().callingEvents());
    EXPECT_FALSE(controller().palveroRTCView());
    EXPECT_FALSE(controller().getAudioModes([](std::optional<std::string>) {}));
}

TEST_F(RTCVideoControllerTest, CommandsReachOnlyARunningViewAndRemovingReleasesEverything) {
    testing::FakeCalls fake;
    HostApp::install(HostApp().setCallsLibraryPath(PALVERO_FAKE_CALLS_LIBRARY));
    controller().callingEventsObject();  // nothing is loaded here: the call view operations load
    EXPECT_FALSE(controller().callingEvents());
    ASSERT_TRUE(platform::loadCallsLibrary().framework);
    controller().muteAudio();  // no view yet
    controller().palveroRTCViewBuilderObject();
    controller().palveroRTCViewObject();
    controller().callingEventsObject();
    controller().startSession();
    controller().muteAudio();
    controller().unPauseVideo();
    controller().setAudioMode("EARPIECE");
    controller().switchCameraSource();
    EXPECT_EQ(fake.sent("PalveroRTCView"),
              (std::vector<std::string>{"initWithBuilder:={\"object\":1}", "startSession", "muteAudio",
                                        "unPauseVideo", "setAudioMode:=\"EARPIECE\"", "switchCameraSource"}));
    EXPECT_EQ(fake.liveObjects(), 3);

    // A second builder replaces the first, which the calls library gets back.
    controller().palveroRTCViewBuilderObject();
    EXPECT_EQ(fake.liveObjects(), 3);

    controller().removeAllObjects();
    EXPECT_EQ(fake.liveObjects(), 0);
    EXPECT_FALSE(controller().palveroRTCView());
    controller().endCallSession();
    EXPECT_TRUE(fake.refused().empty());
}

}  // namespace
}  // namespace palvero::detail
