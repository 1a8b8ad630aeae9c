// The user-defaults suites and the file-backed and in-memory secure stores.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <thread>

#include "platform/KeyValueStore.hpp"
#include "platform/KeyValueStoreFile.hpp"
#include "platform/KeyValueStoreMemory.hpp"
#include "platform/LibraryDataFolder.hpp"
#include "platform/ManualEventLoop.hpp"
#include "platform/SecureStoreFiles.hpp"
#include "platform/SecureStoreMemory.hpp"

namespace palvero::platform {
namespace {

namespace fs = std::filesystem;

// Suites are opened by name, written, dropped from the registry with resetKeyValueSuites() and
// opened again, so that the second object has to read what the first left in its file. Paced
// writes run on a manual loop, which lets the tests decide when the timer fires. The secure stores
// are used directly, without a registry. Files live under a temporary folder that is removed with
// its owner.
class TempFolder {
  public:
    TempFolder() {
        // mkdtemp replaces the X characters in place, so it needs a writable string.
        std::string pattern = (fs::temp_directory_path() / "palvero-test.XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempFolder() {
        // The error code overloads do not report failures by throwing, which a destructor must not
        // do. The owner's rights come back first, since a folder without them could not be
        // emptied.
        std::error_code ec;
        fs::permissions(path_, fs::perms::owner_all, ec);
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

unsigned modeOf(const fs::path& p) {
    // lstat looks at a link itself and not at its target. The mask drops the file type bits:
    // 0100600 becomes 0600.
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

std::string readFile(const fs::path& p) {
    // A file that cannot be opened reads as empty text.
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<fs::path> entries(const fs::path& folder) {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path());
    // The directory iterator promises no order, so sorting makes the lists comparable.
    std::sort(out.begin(), out.end());
    return out;
}

class SuiteTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Without an opener of its own, the registry uses the file-backed suites.
        setKeyValueSuiteOpener(nullptr);
        // This folder does not exist yet; opening a suite has to make it.
        setLibraryDataFolder(temp_.path() / "data");
    }
    void TearDown() override {
        setKeyValueSuiteOpener(nullptr);
        setLibraryDataFolder(std::nullopt);
    }
    fs::path suiteFile() const { return temp_.path() / "data" / "Suite.json"; }

    // Members are destroyed after TearDown, so the library has already let go of the folder when
    // it is removed.
    TempFolder temp_;
};

TEST_F(SuiteTest, EveryKindSurvivesAReopenAndReadsOnlyAsItsOwnKind) {
    // The kind names the one typed reader that should answer for the key.
    struct Case {
        const char* key;
        Json value;
        const char* kind;
    };
    // The values "3", 3 and 3.0 must come back as text, int and double, so the file has to keep
    // the difference between 3 and 3.0. The two 64-bit limits would show a detour through a
    // double, which cannot hold the largest one exactly.
    const std::vector<Case> cases = {
        {"text", "3", "text"},
        {"empty", "", "text"},
        {"yes", true, "bool"},
        {"int", 3, "int"},
        {"big", std::numeric_limits<std::int64_t>::max(), "int"},
        {"small", std::numeric_limits<std::int64_t>::min(), "int"},
        {"double", 3.0, "double"},
        {"fraction", -0.25, "double"},
        {"dict", Json{{"a", Json::array({1, "x", nullptr})}, {"b", {{"c", false}}}}, "object"},
        {"emptyDict", Json::object(), "object"},
    };
    {
        // The block ends the test's own hold on the suite, so that the reset below really drops
        // it.
        auto suite = openKeyValueSuite("Suite");
        ASSERT_TRUE(suite);
        for (const auto& c : cases) ASSERT_TRUE(suite->setValue(c.key, c.value)) << c.key;
    }
    resetKeyValueSuites();
    auto suite = openKeyValueSuite("Suite");
    ASSERT_TRUE(suite);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        // A std::string makes the comparisons below compare the text and not the pointers.
        std::string kind = c.kind;
        EXPECT_EQ(suite->stringValue(c.key).has_value(), kind == "text");
        EXPECT_EQ(suite->boolValue(c.key).has_value(), kind == "bool");
        EXPECT_EQ(suite->intValue(c.key).has_value(), kind == "int");
        EXPECT_EQ(suite->doubleValue(c.key).has_value(), kind == "double");
        EXPECT_EQ(suite->objectValue(c.key).has_value(), kind == "object");
        EXPECT_EQ(suite->value(c.key), c.value);
    }
    EXPECT_FALSE(suite->value("missing"));
    EXPECT_EQ(suite->intValue("big"), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(suite->intValue("small"), std::numeric_limits<std::int64_t>::min());
}

TEST_F(SuiteTest, RefusesOtherKindsAndKeepsTheOldValue) {
    auto suite = openKeyValueSuite("Suite");
    ASSERT_TRUE(suite);
    ASSERT_TRUE(suite->setValue("k", "old"));
    // Null, a bare array, NaN and infinity are no supported kinds, and 2 to the power of 63 is one
    // above the largest signed 64-bit integer. An array inside an object is allowed.
    for (const Json& bad : {Json(nullptr), Json::array({1}), Json(std::nan("")),
                            Json(std::numeric_limits<double>::infinity()), Json(std::uint64_t{1} << 63)}) {
        EXPECT_FALSE(suite->setValue("k", bad)) << bad.dump();
        EXPECT_EQ(suite->stringValue("k"), "old");
    }
    // Text that is not UTF-8 cannot be written to the file: refused, nothing thrown, nothing lost.
    for (const Json& bad : {Json("\xff\xfe"), Json{{"name", "\xc3"}}}) {
        // The byte ff does not occur in UTF-8, and c3 opens a two-byte character that is not
        // finished here. The second document shows that text nested in an object is checked too.
        EXPECT_FALSE(suite->setValue("k", bad));
        EXPECT_FALSE(suite->setValue("other", bad));
        EXPECT_EQ(suite->stringValue("k"), "old");
    }
    // Reading the file again shows that the refusals left it untouched as well.
    suite.reset();
    resetKeyValueSuites();
    auto reopened = openKeyValueSuite("Suite");
    ASSERT_TRUE(reopened);
    EXPECT_EQ(reopened->stringValue("k"), "old");
}

TEST_F(SuiteTest, SoonWritesAreSeenAtOnceAndKeptInTheFileInTheirOrder) {
    auto suite = openKeyValueSuite("Suite");
    ASSERT_TRUE(suite);
    ASSERT_TRUE(suite->setValue("name", "a"));
    // Plain writes from a second thread run against the paced ones below, so the two paths must
    // not overwrite each other's keys in the file.
    std::thread other([&] {
        for (int i = 0; i < 200; ++i) ASSERT_TRUE(suite->setValue("name", "n" + std::to_string(i)));
    });
    for (std::int64_t id = 1; id <= 2000; ++id) {
        ASSERT_TRUE(suite->setValueSoon("latestMessageId", id));
        // Readers are served from memory, so the id is there before any file write.
        ASSERT_EQ(suite->intValue("latestMessageId"), id);
    }
    other.join();
    // The paced path refuses the same values at the call, and 2000 stays the value to be written.
    EXPECT_FALSE(suite->setValueSoon("latestMessageId", Json("\xff")));
    EXPECT_FALSE(suite->setValueSoon("latestMessageId", Json::array()));

    // Dropping the suite finishes the pending write; the file holds the last value of each key.
    suite.reset();
    resetKeyValueSuites();
    auto reopened = openKeyValueSuite("Suite");
    ASSERT_TRUE(reopened);
    EXPECT_EQ(reopened->intValue("latestMessageId"), 2000);
    EXPECT_EQ(reopened->stringValue("name"), "n199");
}

// The latest message id changes with every message: its file is written at most once per 100 ms of
// the loop's time, always with the newest value, and what is held back is written at shutdown.
class PacedSuiteTest : public SuiteTest {
  protected:
    // The manual loop goes in before the suite is opened, so that its timers run on test time. The
    // cast to the file-backed class gives access to flush() and the write counter.
    void SetUp() override {
        SuiteTest::SetUp();
        setEventLoop(loop);
        suite = std::dynamic_pointer_cast<FileKeyValueStore>(openKeyValueSuite("Suite"));
        ASSERT_TRUE(suite);
    }
    // The suite writes what it still holds back when it is dropped, so that has to happen while
    // the loop and the data folder are still in place.
    void TearDown() override {
        suite.reset();
        resetKeyValueSuites();
        setEventLoop(nullptr);
        SuiteTest::TearDown();
    }
    // Both ends are included.
    void burst(std::int64_t from, std::int64_t to) {
        for (std::int64_t id = from; id <= to; ++id) ASSERT_TRUE(suite->setValueSoon("latestMessageId", id));
    }
    // The id in the file, once the write the timer asked for is done (flush waits for it, or does it).
    std::int64_t idInFile() {
        // flush() may itself write a pending value, so a test that wants to prove the timer did
        // the work has to check the write count.
        suite->flush();
        return Json::parse(readFile(suiteFile())).value("latestMessageId", std::int64_t{0});
    }

    std::shared_ptr<ManualEventLoop> loop = std::make_shared<ManualEventLoop>();
    std::shared_ptr<FileKeyValueStore> suite;
};

TEST_F(PacedSuiteTest, ABurstIsWrittenOnceAndTheNewestValueAgainAtShutdown) {
    burst(1, 500);
    // One millisecond short of the 100 ms pause: 500 changes and no file yet.
    loop->advance(99);
    EXPECT_EQ(suite->fileWrites(), 0u);
    EXPECT_FALSE(fs::exists(suiteFile()));
    EXPECT_EQ(suite->intValue("latestMessageId"), 500);  // readers see every value at once
    // The second burst joins the armed timer instead of restarting it. One more millisecond
    // completes the 100, and a single write carries 1000.
    burst(501, 1000);
    loop->advance(1);
    EXPECT_EQ(idInFile(), 1000);
    EXPECT_EQ(suite->fileWrites(), 1u);

    // The next burst waits for its own timer; the shutdown writes its newest value before that.
    burst(1001, 1500);
    loop->advance(50);
    // Halfway through the second pause the shutdown writes at once, as the second write, without
    // waiting for the timer.
    flushKeyValueSuites();
    EXPECT_EQ(suite->fileWrites(), 2u);
    EXPECT_EQ(idInFile(), 1500);
    // The timer then finds the file up to date.
    loop->advance(100);
    EXPECT_EQ(idInFile(), 1500);
    EXPECT_EQ(suite->fileWrites(), 2u);

    // A suite that goes away writes what it still holds back; its timer fires into nothing.
    burst(1501, 1600);
    // The registry holds the suite too, so both holds have to go before it ends and writes 1600.
    suite.reset();
    resetKeyValueSuites();
    loop->advance(100);
    EXPECT_EQ(openKeyValueSuite("Suite")->intValue("latestMessageId"), 1600);
}

// A shutdown stops the loop under an armed timer, then writes what it held back. The first change
// after the next start is paced by the new loop, not left waiting for the timer of the stopped one.
TEST_F(PacedSuiteTest, AChangeAfterAShutdownIsPacedByTheNextLoop) {
    // This arms a timer on the first loop, which is not advanced again, so that timer does not
    // fire.
    burst(1, 10);
    flushKeyValueSuites();
    EXPECT_EQ(idInFile(), 10);
    auto next = std::make_shared<ManualEventLoop>();
    setEventLoop(next);
    // Taken after the shutdown write, so that the difference below belongs to the new loop's timer
    // alone.
    const auto writes = suite->fileWrites();
    burst(11, 20);
    next->advance(100);
    // The timer hands the write to the suite's writer thread.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (suite->fileWrites() == writes && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    // The count comes before idInFile(), whose flush would write the value itself and hide a timer
    // that had not fired.
    EXPECT_EQ(suite->fileWrites(), writes + 1);
    EXPECT_EQ(idInFile(), 20);
}

TEST_F(PacedSuiteTest, ValuesArrivingWithoutAPauseAreWrittenAtMostOncePer100Ms) {
    // A message every 5 ms for a second.
    for (std::int64_t id = 1; id <= 200; ++id) {
        // 200 steps of 5 ms make 1000 ms, which leaves room for at most ten writes at one per 100
        // ms. The lower bound is loose because the writer thread may take several timer requests
        // together.
        ASSERT_TRUE(suite->setValueSoon("latestMessageId", id));
        loop->advance(5);
    }
    EXPECT_EQ(idInFile(), 200);
    EXPECT_GE(suite->fileWrites(), 1u);
    EXPECT_LE(suite->fileWrites(), 10u);
    // A plain write in between writes the held-back value with it; the timer then has nothing to do.
    ASSERT_TRUE(suite->setValueSoon("latestMessageId", 201));
    // A plain write puts the whole suite into the file, the waiting 201 included.
    ASSERT_TRUE(suite->setValue("name", "n"));
    // From here on neither the flush, the timer nor the second flush may add a write.
    const auto writes = suite->fileWrites();
    EXPECT_EQ(idInFile(), 201);
    loop->advance(100);
    suite->flush();
    EXPECT_EQ(suite->fileWrites(), writes);
}

TEST_F(SuiteTest, RemovingKeysAndWritingThemIsPrivateAndLeavesNoTemporaryFiles) {
    auto suite = openKeyValueSuite("Suite");
    ASSERT_TRUE(suite);
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(suite->setValue("k" + std::to_string(i), i));
    // A key that was not there does not make the removal fail.
    ASSERT_TRUE(suite->removeValues({"k1", "k3", "never-there"}));
    EXPECT_EQ(suite->keys(), (std::vector<std::string>{"k0", "k2", "k4"}));
    EXPECT_EQ(modeOf(temp_.path() / "data"), 0700u);
    EXPECT_EQ(modeOf(suiteFile()), 0600u);
    // The suite's file must be the only entry, so nothing used while replacing it may stay behind.
    EXPECT_EQ(entries(temp_.path() / "data"), std::vector<fs::path>{suiteFile()});
    EXPECT_EQ(Json::parse(readFile(suiteFile())), (Json{{"k0", 0}, {"k2", 2}, {"k4", 4}}));
}

TEST_F(SuiteTest, OneObjectPerSuiteNameAndAPrivateFolderIsMadePrivate) {
    fs::create_directories(temp_.path() / "data");
    // The folder starts open to everybody; opening a suite has to tighten it to its owner.
    fs::permissions(temp_.path() / "data", fs::perms::all);
    auto a = openKeyValueSuite("Suite");
    ASSERT_TRUE(a);
    EXPECT_EQ(a, openKeyValueSuite("Suite"));
    EXPECT_NE(a, openKeyValueSuite("Other"));
    EXPECT_EQ(modeOf(temp_.path() / "data"), 0700u);
}

TEST_F(SuiteTest, AnUnreadableFileIsKeptAsideAndTheSuiteStartsEmpty) {
    fs::create_directories(temp_.path() / "data");
    // JSON that breaks off, valid JSON that is no object, and an empty file all count as
    // unreadable.
    for (const std::string garbage : {"{\"k\": tru", "[1, 2]", ""}) {
        SCOPED_TRACE(garbage);
        resetKeyValueSuites();
        std::ofstream(suiteFile()) << garbage;
        // This count includes the garbage file. The same count after the opening means that the
        // file was moved aside, neither deleted nor copied.
        const auto before = entries(temp_.path() / "data").size();
        auto suite = openKeyValueSuite("Suite");
        ASSERT_TRUE(suite);
        EXPECT_TRUE(suite->keys().empty());
        EXPECT_FALSE(fs::exists(suiteFile()));
        // Every earlier copy is still there, and this one sits beside them.
        auto files = entries(temp_.path() / "data");
        ASSERT_EQ(files.size(), before);
        bool found = false;
        // The copy is found by its content, so the test does not depend on the name it gets.
        for (const auto& f : files) found = found || readFile(f) == garbage;
        EXPECT_TRUE(found);
        // The suite must be usable after the mishap, with a new file that can be read again.
        ASSERT_TRUE(suite->setValue("k", 1));
        resetKeyValueSuites();
        EXPECT_EQ(openKeyValueSuite("Suite")->intValue("k"), 1);
        // Without the good file, the three kept copies are all that is left to count after the
        // loop.
        fs::remove(suiteFile());
    }
    EXPECT_EQ(entries(temp_.path() / "data").size(), 3u);
}

TEST_F(SuiteTest, AWriteThatCannotBeKeptLeavesTheOldValue) {
    auto suite = openKeyValueSuite("Suite");
    ASSERT_TRUE(suite);
    ASSERT_TRUE(suite->setValue("k", "old"));
    // A non-empty folder where the file was: the rename over it fails.
    fs::remove(suiteFile());
    fs::create_directories(suiteFile() / "blocker");
    // A file cannot be renamed over a folder whatever the user's rights are, so the failure also
    // happens for root. Both changes must report it and leave the value in memory as it was.
    EXPECT_FALSE(suite->setValue("k", "new"));
    EXPECT_FALSE(suite->remove("k"));
    EXPECT_EQ(suite->stringValue("k"), "old");
    // The one entry is the blocking folder, so the failed writes cleaned up after themselves.
    EXPECT_EQ(entries(temp_.path() / "data"), std::vector<fs::path>{suiteFile()});
}

TEST_F(SuiteTest, SuitesThatCannotBeOpened) {
    // A suite's name becomes its file name, so empty names, path parts, a leading dot and blanks
    // are refused.
    for (const char* name : {"", "../x", "a/b", ".hidden", "with space"})
        EXPECT_FALSE(openKeyValueSuite(name)) << name;
    // The suite's file is not a file: it is neither read as empty nor replaced.
    fs::create_directories(temp_.path() / "data" / "Blocked.json");
    EXPECT_FALSE(openKeyValueSuite("Blocked"));
    EXPECT_TRUE(fs::is_directory(temp_.path() / "data" / "Blocked.json"));
    // The data folder's place is taken by a file.
    std::ofstream(temp_.path() / "file") << "x";
    // No folder can be made below a regular file.
    setLibraryDataFolder(temp_.path() / "file" / "data");
    EXPECT_FALSE(openKeyValueSuite("Suite"));
}

TEST_F(SuiteTest, WritersOnSeveralThreadsAllLand) {
    auto suite = openKeyValueSuite("Suite");
    ASSERT_TRUE(suite);
    std::vector<std::thread> threads;
    // The thread number is captured by value, as the loop goes on changing its own. The threads
    // write 4 times 25 different keys, so a lost update shows as a count below 100.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i) {
                suite->setValue("t" + std::to_string(t) + "-" + std::to_string(i), i);
                (void)suite->intValue("t0-0");
            }
        });
    for (auto& th : threads) th.join();
    resetKeyValueSuites();
    // The registry was reset, so this counts the keys that reached the file.
    EXPECT_EQ(openKeyValueSuite("Suite")->keys().size(), 100u);
}

TEST(InMemorySuites, AreSharedByNameUntilReset) {
    useInMemoryKeyValueSuites();
    auto a = openKeyValueSuite("Mem");
    ASSERT_TRUE(a);
    a->setValue("k", 1);
    EXPECT_EQ(openKeyValueSuite("Mem")->intValue("k"), 1);
    // The in-memory suite refuses the same kinds as the file-backed one, so tests using it see the
    // same rule.
    EXPECT_FALSE(a->setValue("k", Json::array()));
    resetKeyValueSuites();
    // Unlike a file-backed suite, this one starts empty after a reset.
    EXPECT_FALSE(openKeyValueSuite("Mem")->contains("k"));
    // There is no fixture here, so the test itself has to restore the opener for the tests after
    // it.
    setKeyValueSuiteOpener(nullptr);
}

TEST(FileSecureStore, ItemsAreFilesOnlyThisUserCanRead) {
    TempFolder temp;
    FileSecureStore store(temp.path() / "secure");
    EXPECT_TRUE(store.get("Palvero_AUTH_TOKEN").absent());
    // Removing an item that is not there counts as success.
    EXPECT_TRUE(store.remove("Palvero_AUTH_TOKEN"));
    // The name holds a two-byte UTF-8 character, and the document must come back byte for byte.
    const std::string document = Json{{"uid", "u1"}, {"name", "N\xc3\xa4me"}}.dump();
    ASSERT_TRUE(store.set("Palvero_AUTH_TOKEN", "tok"));
    ASSERT_TRUE(store.set("user_Object", document));
    ASSERT_TRUE(store.set("Palvero_AUTH_TOKEN", "tok2"));
    EXPECT_EQ(store.get("Palvero_AUTH_TOKEN").value, "tok2");
    EXPECT_TRUE(store.get("Palvero_AUTH_TOKEN").present());
    EXPECT_EQ(store.get("user_Object").value, document);
    EXPECT_EQ(modeOf(temp.path() / "secure"), 0700u);
    EXPECT_EQ(modeOf(temp.path() / "secure" / "Palvero_AUTH_TOKEN"), 0600u);
    // Three writes to two keys leave two files: the second token replaced the first.
    EXPECT_EQ(entries(temp.path() / "secure").size(), 2u);
    ASSERT_TRUE(store.remove("Palvero_AUTH_TOKEN"));
    EXPECT_TRUE(store.get("Palvero_AUTH_TOKEN").absent());
    // An empty item is present, which is not the same as an absent one.
    ASSERT_TRUE(store.set("empty", ""));
    EXPECT_TRUE(store.get("empty").present());
}

TEST(FileSecureStore, KeysNeverNameAFileOutsideTheFolder) {
    TempFolder temp;
    FileSecureStore store(temp.path() / "secure");
    for (const char* key : {"../escape", "a/b", "..", ".", "", "x.y", "~2e2e"}) {
        SCOPED_TRACE(key);
        // Each key is stored with itself as the value. The second loop runs after all writes, so
        // two keys that shared a file would show there as a wrong value.
        ASSERT_TRUE(store.set(key, key));
        EXPECT_EQ(store.fileFor(key).parent_path(), temp.path() / "secure");
    }
    for (const char* key : {"../escape", "a/b", "..", ".", "", "x.y", "~2e2e"})
        EXPECT_EQ(store.get(key).value, key);
    // The store's own folder is the only entry, so no key wrote beside it.
    EXPECT_EQ(entries(temp.path()), std::vector<fs::path>{temp.path() / "secure"});
}

TEST(FileSecureStore, AnItemThatCannotBeReadIsAFailureNotAnAbsence) {
    TempFolder temp;
    FileSecureStore store(temp.path() / "secure");
    ASSERT_TRUE(store.set("k", "v"));
    fs::create_directories(temp.path() / "secure" / "dir");
    // A folder in an item's place is reported as a failure. Taken for an absence, it would look as
    // if nothing had been stored.
    EXPECT_TRUE(store.get("dir").failed());
    // The link leads to a readable item, yet it must not be followed.
    fs::create_symlink(temp.path() / "secure" / "k", temp.path() / "secure" / "link");
    EXPECT_TRUE(store.get("link").failed());
    // Giving the folder to another user needs root, so this part is skipped for other users.
    if (::geteuid() == 0) {
        // A folder that is not ours any more is not written into; what it holds stays readable.
        ASSERT_EQ(::chown((temp.path() / "secure").c_str(), 65534, 65534), 0);
        EXPECT_FALSE(store.set("k", "w"));
        EXPECT_EQ(store.get("k").value, "v");
    }
}

TEST(InMemorySecureStore, AFailingStoreChangesNothing) {
    InMemorySecureStore store;
    ASSERT_TRUE(store.set("k", "v"));
    // While the switch is on, reading, writing and removing all report failure; the old value
    // afterwards shows that the refused write and removal had no effect.
    store.setFailing(true);
    EXPECT_TRUE(store.get("k").failed());
    EXPECT_FALSE(store.set("k", "w"));
    EXPECT_FALSE(store.remove("k"));
    store.setFailing(false);
    EXPECT_EQ(store.get("k").value, "v");
}

}  // namespace
}  // namespace palvero::platform
