// Call settings and their builder, the audio-mode texts, audio devices and their record, and the
// in-call controls without a call view.
#include <gtest/gtest.h>

#include "calls/AudioModeCodable.hpp"
#include "calls/CallViewSide.hpp"
#include "facade/Runtime.hpp"
#include "model/RecordReader.hpp"
#include "palvero/Palvero.hpp"
#include "palvero/calls/AudioDevice.hpp"
#include "palvero/calls/CallManager.hpp"
#include "palvero/calls/CallSettings.hpp"
#include "palvero/calls/CallView.hpp"

namespace palvero {
namespace {

using Builder = CallSettings::CallSettingsBuilder;

// Stands in for a host's call view. It has no native handle, which is enough here because the
// settings are only checked for handing back the same pointer they were given.
class View final : public CallView {
  public:
    void* nativeHandle() const override { return nullptr; }
};

TEST(CallSettingsTest, ABuilderWithOnlyAViewAndASessionBuildsTheDefaults) {
    auto view = std::make_shared<View>();
    // The builder is const, so singleMode() and build() have to work without changing it.
    const Builder builder(view, "room-1");
    EXPECT_TRUE(builder.singleMode());
    const CallSettings s = builder.build();
    EXPECT_EQ(s.callView(), view);
    EXPECT_EQ(s.sessionId(), "room-1");
    EXPECT_TRUE(s.defaultLayout());
    EXPECT_FALSE(s.audioOnly());
    EXPECT_FALSE(s.startAudioMuted());
    EXPECT_FALSE(s.startVideoMuted());
    EXPECT_EQ(s.defaultAudioMode(), Palvero::AudioMode::speaker);
    EXPECT_EQ(s.region(), "");
    EXPECT_EQ(s.callMode(), Palvero::CallMode::default_);
    // Every button shown: none of the "hidden" values is set.
    EXPECT_FALSE(s.showEndCallButton());
    EXPECT_FALSE(s.showSwitchCameraButton());
    EXPECT_FALSE(s.showMuteAudioButton());
    EXPECT_FALSE(s.showPauseVideoButton());
    EXPECT_FALSE(s.showAudioModeButton());
}

// The argument says whether to show a button, but the getter of the same name answers whether it
// is hidden: showEndCallButton(false) on the builder gives true on the settings. Code that reads a
// getter as "show" gets the opposite of what was asked for.
TEST(CallSettingsTest, ShowButtonMethodsStoreTheirNegation) {
    Builder builder(nullptr, "room-1");
    builder.showEndCallButton(false).showSwitchCameraButton(true).showMuteAudioButton(false);
    builder.showPauseVideoButton(true).showAudioModeButton(false);
    const CallSettings s = builder.build();
    EXPECT_TRUE(s.showEndCallButton());
    EXPECT_FALSE(s.showSwitchCameraButton());
    EXPECT_TRUE(s.showMuteAudioButton());
    EXPECT_FALSE(s.showPauseVideoButton());
    EXPECT_TRUE(s.showAudioModeButton());
}

// Each setter returns the builder, so calls can be chained, and build() hands out settings that
// are independent of it. The values differ from the defaults checked above, so a setter that
// stored nothing would be noticed.
TEST(CallSettingsTest, EverySetterReachesTheSettingsAndLaterChangesDoNot) {
    Builder builder(nullptr, "room-1");
    const CallSettings s = builder.enableDefaultLayout(false)
                               .setSessionId("room-2")
                               .setAudioOnlyCall(true)
                               .startWithAudioMuted(true)
                               .startWithVideoMuted(true)
                               .setDefaultAudioMode(Palvero::AudioMode::bluetooth)
                               .setRegion("eu")
                               .setMode(Palvero::CallMode::spotlight)
                               .build();
    // Changes the same builder after the build; the settings already built must keep "room-2",
    // audio only and the shown button.
    builder.setSessionId("room-3").setAudioOnlyCall(false).showEndCallButton(false);
    EXPECT_FALSE(s.defaultLayout());
    EXPECT_EQ(s.sessionId(), "room-2");
    EXPECT_TRUE(s.audioOnly());
    EXPECT_TRUE(s.startAudioMuted());
    EXPECT_TRUE(s.startVideoMuted());
    EXPECT_EQ(s.defaultAudioMode(), Palvero::AudioMode::bluetooth);
    EXPECT_EQ(s.region(), "eu");
    EXPECT_EQ(s.callMode(), Palvero::CallMode::spotlight);
    // Still false although the builder has since been told to hide the button, which would read as
    // true.
    EXPECT_FALSE(s.showEndCallButton());
    // The builder itself did take the later change, so it can be reused for further settings.
    EXPECT_EQ(builder.build().sessionId(), "room-3");
}

TEST(CallSettingsTest, AudioModeTexts) {
    const std::pair<Palvero::AudioMode, const char*> modes[] = {
        {Palvero::AudioMode::speaker, "SPEAKER"},
        {Palvero::AudioMode::earpiece, "EARPIECE"},
        {Palvero::AudioMode::headphones, "HEADPHONES"},
        {Palvero::AudioMode::bluetooth, "BLUETOOTH"}};
    for (const auto& [mode, text] : modes) {
        EXPECT_EQ(value(mode), text);
        // Goes from mode to raw value and back, so two modes sharing a raw value would fail here.
        EXPECT_EQ(enumFromRaw<Palvero::AudioMode>(rawValue(mode)), mode);
    }
    EXPECT_EQ(enumFromRaw<Palvero::CallFlowMode>(1), Palvero::CallFlowMode::direct);
    // A raw value without a matching mode gives no value instead of an enum outside its range.
    EXPECT_FALSE(enumFromRaw<Palvero::CallFlowMode>(2));
}

TEST(CallSettingsTest, AudioDevicesAndTheirRecord) {
    const AudioDevice empty;
    EXPECT_EQ(empty.mode(), "");
    EXPECT_FALSE(empty.isSelected());
    AudioDevice device("EARPIECE", true);
    EXPECT_EQ(device.mode(), "EARPIECE");
    EXPECT_TRUE(device.isSelected());
    device.setIsSelected(false);
    EXPECT_FALSE(device.isSelected());

    using detail::AudioModeCodable;
    using detail::RecordReader;
    // Reading yields a record only if both fields are present with the right type.
    auto record = RecordReader::read<AudioModeCodable>(Json{{"type", "SPEAKER"}, {"selected", true}});
    ASSERT_TRUE(record);
    EXPECT_EQ(record->type, "SPEAKER");
    EXPECT_TRUE(record->selected);
    // The extra parentheses keep the commas inside the braces from being taken as separate macro
    // arguments.
    EXPECT_EQ(record->toJson(), (Json{{"type", "SPEAKER"}, {"selected", true}}));
    EXPECT_FALSE(RecordReader::read<AudioModeCodable>(Json{{"type", "SPEAKER"}}));
    // The text "yes" is not converted to a boolean; a field of the wrong type fails the whole
    // record, just as the missing one above does.
    EXPECT_FALSE(RecordReader::read<AudioModeCodable>(Json{{"type", "SPEAKER"}, {"selected", "yes"}}));
}

TEST(CallSettingsTest, InCallControlsReachTheCallViewSide) {
    // Writes down each control it receives, in order, as text. The three methods that are not
    // controls do nothing, since no call is started or ended here.
    struct Recorder final : detail::CallViewSide {
        void switchCamera() override { heard.push_back("switchCamera"); }
        void muteAudio(bool mute) override { heard.push_back(mute ? "mute" : "unmute"); }
        void pauseVideo(bool pause) override { heard.push_back(pause ? "pause" : "unpause"); }
        void setAudioMode(Palvero::AudioMode mode) override { heard.push_back(std::string(value(mode))); }
        void removeAllObjects() override {}
        std::shared_ptr<Call> endActiveSession() override { return nullptr; }
        void callEnded(const std::shared_ptr<Call>&) override {}
        std::vector<std::string> heard;
    };
    auto recorder = std::make_shared<Recorder>();
    detail::Runtime::Testing::setCallViewSide(recorder);
    // A manager made by hand and the shared one must both reach the recorder, because the call
    // view side is installed in the runtime and not in a manager.
    CallManager own;
    own.muteAudio(true);
    CallManager::shared()->pauseVideo(false);
    CallManager::shared()->switchCamera();
    CallManager::shared()->setAudioMode(Palvero::AudioMode::earpiece);
    // Takes the recorder out again, both for the call below and so that later tests do not reach
    // it.
    detail::Runtime::Testing::setCallViewSide(nullptr);
    CallManager::shared()->muteAudio(false);  // no call view side: nothing to reach, nothing breaks
    // Four entries in the order of the calls; the muteAudio(false) made after the removal would
    // have added "unmute".
    EXPECT_EQ(recorder->heard, (std::vector<std::string>{"mute", "unpause", "switchCamera", "EARPIECE"}));
}

}  // namespace
}  // namespace palvero
