// The test clock and generator, and the host app's defaults.
#include "platform/TestDoubles.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <set>
#include <vector>

#include "palvero/config/HostApp.hpp"
#include "platform/ManualEventLoop.hpp"

namespace palvero::platform {
namespace {

// The clock goes from 1000 to 1250 with advance and then back to 5 with set, so set may also move
// time backwards.
TEST(TestDoubles, FixedClockMovesOnlyWhenTold) {
    FixedClock clock(1000);
    EXPECT_EQ(clock.nowMs(), 1000);
    clock.advance(250);
    EXPECT_EQ(clock.nowMs(), 1250);
    clock.set(5);
    EXPECT_EQ(clock.nowMs(), 5);
}

// The clock keeps no time of its own but reads the loop's: 42,000 at the start plus 15,000
// advanced gives 57,000.
TEST(TestDoubles, LoopClockFollowsTheManualLoop) {
    auto loop = std::make_shared<ManualEventLoop>(42'000);
    LoopClock clock(loop);
    loop->advance(15'000);
    EXPECT_EQ(clock.nowMs(), 57'000);
}

// The installed clock and generator are shared by the whole process. Passing null brings the
// default back, which also keeps these doubles from leaking into later tests.
TEST(TestDoubles, InstalledClockAndRandomAreTheOnesHandedOut) {
    auto fixed = std::make_shared<FixedClock>(7);
    setClock(fixed);
    EXPECT_EQ(clock()->nowMs(), 7);
    setClock(nullptr);
    EXPECT_GT(clock()->nowMs(), 1'600'000'000'000);  // back to the system clock

    auto seeded = std::make_shared<SeededRandom>(3);
    setRandom(seeded);
    // This compares the shared pointers, so it checks for the same object and not for equal
    // numbers.
    EXPECT_EQ(random(), seeded);
    setRandom(nullptr);
    EXPECT_NE(random(), seeded);
}

// Generators a and b share the seed 99 and must agree draw by draw, while c with seed 100 must
// differ.
TEST(TestDoubles, SeededRandomRepeatsItsSequenceAndStaysInBounds) {
    SeededRandom a(99), b(99), c(100);
    std::vector<std::uint64_t> sa, sb, sc;
    for (int i = 0; i < 50; ++i) {
        sa.push_back(a.uniform(1000));
        sb.push_back(b.uniform(1000));
        sc.push_back(c.uniform(1000));
    }
    EXPECT_EQ(sa, sb);
    EXPECT_NE(sa, sc);
    std::set<std::uint64_t> small;
    // The bound is exclusive: 200 draws below 3 must give exactly 0, 1 and 2, which shows both
    // that 3 never comes up and that no value is left out.
    for (int i = 0; i < 200; ++i) small.insert(a.uniform(3));
    EXPECT_EQ(small, (std::set<std::uint64_t>{0, 1, 2}));
    // A bound of 0 leaves no value to choose from. It gives 0, the same as a bound of 1.
    EXPECT_EQ(a.uniform(0), 0u);
    EXPECT_EQ(a.uniform(1), 0u);
}

// Restores an environment variable when the test ends.
class EnvGuard {
  public:
    explicit EnvGuard(const char* name) : name_(name) {
        // The value is copied at once, as the pointer from getenv may become invalid with the next
        // setenv.
        if (const char* v = getenv(name)) old_ = v;
    }
    ~EnvGuard() {
        // Unset and empty are kept apart: a variable that was set to an empty text gets it back,
        // and one that did not exist is removed.
        if (old_) {
            setenv(name_, old_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }

  private:
    // Only the pointer is kept, so the name must outlive the guard, as a string literal does.
    const char* name_;
    std::optional<std::string> old_;
};

TEST(HostAppDefaults, FolderUnderTheXdgDataFolderAndNoInfoValues) {
    // The guards must come before the first setenv, or they would save and restore the test's own
    // values.
    EnvGuard xdg("XDG_DATA_HOME"), home("HOME");
    setenv("XDG_DATA_HOME", "/tmp/palvero-xdg", 1);
    HostApp app;
    EXPECT_FALSE(app.bundleId().empty());
    EXPECT_EQ(app.documentsFolder(),
              std::filesystem::path("/tmp/palvero-xdg") / app.bundleId() / "Documents");
    EXPECT_EQ(app.infoValue("PalveroDebug"), std::nullopt);

    // A relative XDG_DATA_HOME is ignored, as the XDG rules say; HOME/.local/share is used instead.
    setenv("XDG_DATA_HOME", "relative/dir", 1);
    setenv("HOME", "/home/someone", 1);
    // A new HostApp is made after the environment changed, so the check does not depend on when an
    // object reads the variables.
    EXPECT_EQ(HostApp().documentsFolder(),
              std::filesystem::path("/home/someone/.local/share") / app.bundleId() / "Documents");
}

TEST(HostAppDefaults, GivenValuesKeepTheirKindAndInstallReplacesTheCurrent) {
    HostApp app;
    app.setBundleId("chat.example.app")
        .setDocumentsFolder("/data/docs")
        .setInfoValue("Code", "1234")
        .setInfoValue("Number", 1234);
    // A text of digits stays a text; only the value given as a number reads back as an integer.
    EXPECT_EQ(app.infoValue("Code"), Json("1234"));
    EXPECT_TRUE(app.infoValue("Code")->is_string());
    EXPECT_TRUE(app.infoValue("Number")->is_number_integer());
    app.setInfoValue("Code", "5678");  // a later value replaces the earlier
    EXPECT_EQ(app.infoValue("Code"), Json("5678"));

    HostApp::install(app);
    EXPECT_EQ(HostApp::current().bundleId(), "chat.example.app");
    EXPECT_EQ(HostApp::current().documentsFolder(), std::filesystem::path("/data/docs"));
    // Installing a default object replaces the whole of the current one, so "Code" is gone
    // afterwards and later tests do not see this app's values.
    HostApp::install(HostApp());
    EXPECT_EQ(HostApp::current().infoValue("Code"), std::nullopt);
}

}  // namespace
}  // namespace palvero::platform
