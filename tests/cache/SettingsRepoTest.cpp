// The settings row: one row replaced at every save, extension secrets never stored, unusable rows
// read as nothing.
#include <gtest/gtest.h>

#include "CacheFixture.hpp"
#include "cache/SettingsRepo.hpp"
#include "config/ConfigState.hpp"
#include "config/SDKUserDefaults.hpp"
#include "config/ServiceValues.hpp"
#include "config/Settings.hpp"
#include "platform/KeyValueStore.hpp"
#include "platform/KeyValueStoreMemory.hpp"
#include "platform/SecureStore.hpp"
#include "platform/SecureStoreMemory.hpp"

namespace palvero::detail {
namespace {

// Checks SettingsRepo at the level of its stored text: documents are saved through the repo and
// the raw rows read back, or unusable rows are put in and read through the repo. The table holds
// one row under the key "pv_settings", which each save replaces. Secrets of extensions are taken
// out before the text is stored. The derived fixture further down adds the config state and the
// key-value stores, for the path from a saved Settings object to applied settings.
class SettingsRepoTest : public testing::CacheFixture {
  protected:
    void SetUp() override {
        CacheFixture::SetUp();
        auto session = DBManager::shared().session();
        ASSERT_TRUE(session.openDatabase());
        session.createTable(SettingsRepo::createTableQuery());
    }
    // Returns each row, so a save that added a row instead of replacing the old one would show in
    // the size. The key is checked with EXPECT because ASSERT can't be used in a function that
    // returns a value.
    std::vector<std::optional<std::string>> rows() {
        std::vector<std::optional<std::string>> out;
        auto session = DBManager::shared().session();
        session.openDatabase();
        auto q = session.query("SELECT Settings, RawData FROM Settings;", {});
        while (q && q->step()) {
            EXPECT_EQ(q->columnText(0), "pv_settings");
            out.push_back(q->columnText(1));
        }
        return out;
    }
    // Puts NULL or broken text into the row, past the checks of the repo. REPLACE works on the
    // primary key, so there is still one row afterwards.
    void storeRaw(sqlite::Value value) {
        auto session = DBManager::shared().session();
        session.openDatabase();
        session.insert("INSERT OR REPLACE INTO Settings (Settings, RawData) VALUES ('pv_settings', ?);",
                       {value});
    }
};

TEST_F(SettingsRepoTest, OneRowHoldsTheLastDocument) {
    SettingsRepo repo;
    // No document means no write, so the table stays empty.
    repo.saveSettingsDocument(std::nullopt);
    EXPECT_TRUE(rows().empty());
    repo.saveSettingsDocument(R"({"v":1})");
    // "b" comes before "a" on purpose: the text must be stored as given, not parsed and written
    // again with sorted keys.
    const std::string second = R"({"b":"it's","a":[1,2.5,"x"]})";
    repo.saveSettingsDocument(second);
    EXPECT_EQ(rows(), std::vector<std::optional<std::string>>{second});
    auto document = repo.storedSettingsDocument();
    ASSERT_TRUE(document);
    EXPECT_EQ((*document)["b"], "it's");
    EXPECT_EQ(output().find("it's"), std::string::npos) << "values must not be printed";
}

TEST_F(SettingsRepoTest, ExtensionSecretsAreNotStored) {
    // The secrets sit in an object of the top-level "extensions" array. Beside it are a plain text
    // and an object without secrets, and outside the array is a "secret" that must stay.
    const std::string document =
        R"({"z":1,"extensions":[{"id":"e1","secret":"S3cr3t","name":"n","appToken":"T0k3n","enabled":true},)"
        R"("text",{"id":"e2"}],"a":{"secret":"kept: not an extension"}})";
    SettingsRepo().saveSettingsDocument(document);
    auto stored = rows();
    ASSERT_EQ(stored.size(), 1u);
    // Only "secret" and "appToken" are gone; the order of the remaining keys, with "z" first, is
    // the same as before.
    EXPECT_EQ(*stored[0], R"({"z":1,"extensions":[{"id":"e1","name":"n","enabled":true},"text",{"id":"e2"}],)"
                          R"("a":{"secret":"kept: not an extension"}})");
    EXPECT_EQ(stored[0]->find("S3cr3t"), std::string::npos);
    EXPECT_EQ(stored[0]->find("T0k3n"), std::string::npos);

    // Texts with nothing to remove, or that are not JSON, stay as they are.
    for (const std::string text : {R"({"extensions":[{"id":"e"}]})", R"({"extensions":{"secret":"x"}})",
                                   R"([{"secret":"x"}])", "not json", ""}) {
        // "extensions" as an object, a document that is an array, text that isn't JSON and the
        // empty text each come back unchanged and raise nothing.
        EXPECT_EQ(SettingsRepo::withoutExtensionSecrets(text), text);
    }
}

TEST_F(SettingsRepoTest, UnusableRowsReadAsNothing) {
    SettingsRepo repo;
    EXPECT_EQ(repo.storedSettingsDocument(), std::nullopt);  // empty table
    // Three ways to be unusable: valid JSON that isn't an object, a NULL column and text that
    // doesn't parse.
    for (const sqlite::Value& value : {sqlite::Value(std::string("[1,2]")), sqlite::Value(nullptr),
                                       sqlite::Value(std::string("{broken"))}) {
        storeRaw(value);
        // Cleared in each round, so the check after the loop sees only what the last value, the
        // broken text, caused.
        clearOutput();
        EXPECT_EQ(repo.storedSettingsDocument(), std::nullopt);
    }
    EXPECT_NE(output(), "") << "a document that is not JSON is printed";
}

TEST_F(SettingsRepoTest, MissingTableOrFileIsQuiet) {
    {
        auto session = DBManager::shared().session();
        session.dropTable("DROP TABLE Settings;");
    }
    SettingsRepo repo;
    EXPECT_NO_THROW(repo.saveSettingsDocument(R"({"a":1})"));
    EXPECT_EQ(repo.storedSettingsDocument(), std::nullopt);
    installHost(/*debug=*/true, /*withFolder=*/false);
    // The connection from before is closed, so the repo has to open a new one and finds no folder.
    DBManager::shared().close();
    EXPECT_NO_THROW(repo.saveSettingsDocument(R"({"a":1})"));
    EXPECT_EQ(repo.storedSettingsDocument(), std::nullopt);
}

// getSettings applies what it reads to the config state and writes it to SDKUserDefaults, so both
// need a clean start and in-memory stores.
class SettingsRoundTripTest : public SettingsRepoTest {
  protected:
    void SetUp() override {
        SettingsRepoTest::SetUp();
        platform::useInMemoryKeyValueSuites();
        platform::setSecureStore(std::make_shared<platform::InMemorySecureStore>());
        resetConfigState();
    }
    // The config state is reset while the in-memory stores are still installed; the base fixture
    // comes last, as it was set up first.
    void TearDown() override {
        resetConfigState();
        platform::resetKeyValueSuites();
        platform::setKeyValueSuiteOpener(nullptr);
        platform::setSecureStore(nullptr);
        SettingsRepoTest::TearDown();
    }
};

TEST_F(SettingsRoundTripTest, SavedSettingsAreAppliedAgainWithoutTheirSecrets) {
    SettingsRepo repo;
    // Neither a null pointer nor a Settings object without a document writes a row.
    repo.saveSettings(nullptr);
    repo.saveSettings(std::make_shared<Settings>());  // no document
    EXPECT_TRUE(rows().empty());

    // With an empty table the result is still an object, one without raw data, so callers needn't
    // expect null here.
    auto empty = repo.getSettings();
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->rawData(), std::nullopt);
    EXPECT_EQ(SDKUserDefaults().getSettingsObject(), std::nullopt) << "nothing stored, nothing written";

    const Json document = {
        {"CHAT_HOST", "chat.example"},
        {"extensions", Json::array({{{"id", "polls"}, {"secret", "s3cret"}, {"appToken", "app-token"}}})}};
    // parse gives either a value or an error, and the error text is read only when the value is
    // missing.
    auto parsed = Settings::parse(&document);
    ASSERT_TRUE(parsed.value) << parsed.error->errorDescription();
    repo.saveSettings(parsed.value);
    // Clears what parsing and saving may have left in memory, so that the values below come from
    // the stored row.
    resetConfigState();

    auto restored = repo.getSettings();
    ASSERT_NE(restored, nullptr);
    EXPECT_EQ(restored->chatHost(), "chat.example");
    ASSERT_TRUE(restored->rawData());
    // The secrets were removed at saving, so the restored document can't contain them.
    EXPECT_EQ(restored->rawData()->find("s3cret"), std::string::npos);
    EXPECT_EQ(restored->rawData()->find("app-token"), std::string::npos);
    const auto kept = SDKUserDefaults().getSettingsObject();
    ASSERT_TRUE(kept);
    // Of the extension only its id is left in the copy kept in SDKUserDefaults too.
    EXPECT_EQ((*kept)["extensions"][0], (Json{{"id", "polls"}}));
    // The lambda returns the list by value, so the checks work on a copy outside of read().
    const auto extensions = facadeState().read([](const FacadeValues& v) { return v.extensionList; });
    // An extension without its secrets still counts as one: it is applied, not dropped.
    ASSERT_TRUE(extensions && extensions->size() == 1u);
}

}  // namespace
}  // namespace palvero::detail
