// The stored login state: kinds, the secure keys and their move out of the suite, logout, legacy keys.
#include <gtest/gtest.h>

#include <functional>

#include "config/SDKUserDefaults.hpp"
#include "platform/KeyValueStore.hpp"
#include "platform/KeyValueStoreMemory.hpp"
#include "platform/SecureStoreMemory.hpp"

namespace palvero::detail {
namespace {

using platform::InMemoryKeyValueStore;
using platform::SecureRead;
using Keys = SDKUserDefaults;

// A secure store whose operations can fail one kind at a time.
class FlakySecureStore final : public platform::SecureStore {
  public:
    // A failing read answers status `failed` with an empty value, which callers must keep apart
    // from `absent`. `inner` is not touched, so clearing the flag brings the old items back.
    SecureRead get(std::string_view key) override {
        if (failGet) return {SecureRead::Status::failed, {}};
        return inner.get(key);
    }
    bool set(std::string_view key, std::string_view value) override {
        // The short circuit matters: with `failSet` on, `inner.set` is not reached, so a refused
        // write leaves the previous value in place.
        return !failSet && inner.set(key, value);
    }
    bool remove(std::string_view key) override { return !failRemove && inner.remove(key); }
    std::string_view backendName() const noexcept override { return "flaky"; }

    // Public so that a test can look at what is really held without going through the failure
    // flags.
    platform::InMemorySecureStore inner;
    bool failGet = false, failSet = false, failRemove = false;
};

// The two backing stores belong to the fixture and outlive the `SDKUserDefaults` objects made over
// them, so a test can drop one object and make another, as a later start would.
class StoredStateTest : public ::testing::Test {
  protected:
    // Answers a new object over the same two stores. A value read through a second call must have
    // come from the stores, not from memory of the first object.
    SDKUserDefaults store() { return SDKUserDefaults(suite, secure); }

    std::shared_ptr<InMemoryKeyValueStore> suite = std::make_shared<InMemoryKeyValueStore>();
    std::shared_ptr<FlakySecureStore> secure = std::make_shared<FlakySecureStore>();
};

TEST_F(StoredStateTest, AFreshInstallAnswersNoneEverywhere) {
    auto s = store();
    // The readers take a const reference, so each getter must stay callable on a const object,
    // even one that moves a value between the stores as it reads.
    const std::vector<std::function<bool(const SDKUserDefaults&)>> readers = {
        [](auto& d) { return d.getAppID().has_value(); },
        [](auto& d) { return d.getAuthToken().has_value(); },
        [](auto& d) { return d.getUID().has_value(); },
        [](auto& d) { return d.getJWT().has_value(); },
        [](auto& d) { return d.getMode().has_value(); },
        [](auto& d) { return d.getChatHostOverride().has_value(); },
        [](auto& d) { return d.getChatHostAppSpecific().has_value(); },
        [](auto& d) { return d.getChatHost().has_value(); },
        [](auto& d) { return d.getChatWssPort().has_value(); },
        [](auto& d) { return d.getRTCRegion().has_value(); },
        [](auto& d) { return d.getAnalyticsHost().has_value(); },
        [](auto& d) { return d.getAnalyticsVersion().has_value(); },
        [](auto& d) { return d.getAnalyticsPingDisabled().has_value(); },
        [](auto& d) { return d.getAnalyticsUseSSL().has_value(); },
        [](auto& d) { return d.getWebRTCHost().has_value(); },
        [](auto& d) { return d.getAppVersion().has_value(); },
        [](auto& d) { return d.getUserObject().has_value(); },
        [](auto& d) { return d.getSettingsObject().has_value(); },
        [](auto& d) { return d.getPingHost().has_value(); },
        [](auto& d) { return d.getLatestMessageId().has_value(); },
        [](auto& d) { return d.getPollingTime().has_value(); },
    };
    // The lambdas have no name to print, so the index tells which reader in the list answered a
    // value.
    for (std::size_t i = 0; i < readers.size(); ++i) EXPECT_FALSE(readers[i](s)) << "reader " << i;
}

TEST_F(StoredStateTest, AReaderAnswersOnlyItsOwnKind) {
    struct Case {
        std::string_view key;
        Json stored;
        std::function<std::optional<Json>(const SDKUserDefaults&)> read;
        // `nullopt` means that the reader must refuse the stored kind, not that nothing was
        // stored.
        std::optional<Json> expected;
    };
    // Getters answer optionals of different types; turning each into an optional `Json` lets one
    // table and one comparison serve them. `getUserObject` needs no such step.
    auto asJson = [](auto v) { return v ? std::optional<Json>(*v) : std::nullopt; };
    // No reader converts: 3.5 is not cut to 3, the number 1 is not true, and the text "5000" is
    // not parsed as a number.
    const std::vector<Case> cases = {
        {Keys::app_version, "3", [&](auto& d) { return asJson(d.getAppVersion()); }, std::nullopt},
        {Keys::app_version, 3, [&](auto& d) { return asJson(d.getAppVersion()); }, Json(3)},
        {Keys::app_version, 3.5, [&](auto& d) { return asJson(d.getAppVersion()); }, std::nullopt},
        {Keys::analytics_use_ssl, "true", [&](auto& d) { return asJson(d.getAnalyticsUseSSL()); },
         std::nullopt},
        {Keys::analytics_use_ssl, 1, [&](auto& d) { return asJson(d.getAnalyticsUseSSL()); }, std::nullopt},
        {Keys::analytics_use_ssl, false, [&](auto& d) { return asJson(d.getAnalyticsUseSSL()); },
         Json(false)},
        {Keys::chat_host, 42, [&](auto& d) { return asJson(d.getChatHost()); }, std::nullopt},
        {Keys::chat_host, "chat.example", [&](auto& d) { return asJson(d.getChatHost()); },
         Json("chat.example")},
        {Keys::KEY_LATEST_MESSAGE_ID, 17, [&](auto& d) { return asJson(d.getLatestMessageId()); }, Json(17)},
        {Keys::KEY_POLLING_TIME, "5000", [&](auto& d) { return asJson(d.getPollingTime()); }, std::nullopt},
        {Keys::user_object, Json{{"uid", "u"}}, [&](auto& d) { return d.getUserObject(); },
         Json{{"uid", "u"}}},
        {Keys::KEY_MODE, Json{{"a", 1}}, [&](auto& d) { return asJson(d.getMode()); }, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + c.stored.dump());
        auto s = store();
        // For plain keys the write accepts a kind that the reader will refuse, so the check of the
        // kind happens on reading. The secure keys differ: they refuse a wrong kind on writing.
        ASSERT_TRUE(s.set(c.key, c.stored));
        EXPECT_EQ(c.read(s), c.expected);
        // The stores are shared by the loop's passes, so the key is taken out before the next case
        // uses it.
        s.remove(c.key);
    }
}

TEST_F(StoredStateTest, SecureKeysLiveOnlyInTheSecureStore) {
    auto s = store();
    const Json user = {{"uid", "u1"}, {"name", "N"}};
    const Json settings = {{"CHAT_HOST", "c"}};
    ASSERT_TRUE(s.setString(Keys::KEY_TOKEN, "token"));
    ASSERT_TRUE(s.setString(Keys::KEY_JWT, "jwt"));
    ASSERT_TRUE(s.setString(Keys::palvero_xmpp_password, "pw"));
    ASSERT_TRUE(s.setObject(Keys::user_object, user));
    ASSERT_TRUE(s.setObject(Keys::settings_object, settings));
    // After five secure writes the suite holds no key at all: neither a copy of a value nor a
    // marker.
    EXPECT_TRUE(suite->keys().empty());
    EXPECT_EQ(secure->inner.get(Keys::KEY_TOKEN).value, "token");
    // Documents are held as JSON text. Parsing before comparing keeps the test independent of
    // spacing and key order.
    EXPECT_EQ(Json::parse(secure->inner.get(Keys::user_object).value), user);
    EXPECT_EQ(s.getAuthToken(), "token");
    EXPECT_EQ(s.getJWT(), "jwt");
    EXPECT_EQ(s.getString(Keys::palvero_xmpp_password), "pw");
    EXPECT_EQ(s.getUserObject(), user);
    EXPECT_EQ(s.getSettingsObject(), settings);
    // A secure key keeps its own kind: no number as a token, no text as a document.
    EXPECT_FALSE(s.set(Keys::KEY_TOKEN, 5));
    // The value here is a JSON string that happens to contain "{}". It is not parsed into an
    // object, so it is refused.
    EXPECT_FALSE(s.set(Keys::user_object, "{}"));
    EXPECT_EQ(s.getAuthToken(), "token");
    // A document that is not UTF-8 cannot become JSON text; the old one stays.
    EXPECT_FALSE(s.setObject(Keys::user_object, Json{{"name", "\xff"}}));
    EXPECT_EQ(s.getUserObject(), user);
    ASSERT_TRUE(s.remove(Keys::KEY_TOKEN));
    EXPECT_FALSE(s.getAuthToken());
    EXPECT_TRUE(secure->inner.get(Keys::KEY_TOKEN).absent());
}

TEST_F(StoredStateTest, ASecureValueThatAnOlderInstallLeftInTheSuiteIsAnsweredAndMoved) {
    // Writing to the suite directly bypasses the routing of secure keys, which is how the state of
    // an older install is set up.
    suite->setValue(Keys::KEY_TOKEN, "old-token");
    suite->setValue(Keys::user_object, Json{{"uid", "u"}});
    auto s = store();
    // The read itself does the move: the suite's value is answered, written to the secure store,
    // and then dropped from the suite.
    EXPECT_EQ(s.getAuthToken(), "old-token");
    EXPECT_EQ(s.getUserObject(), (Json{{"uid", "u"}}));
    EXPECT_FALSE(suite->contains(Keys::KEY_TOKEN));
    EXPECT_FALSE(suite->contains(Keys::user_object));
    EXPECT_EQ(secure->inner.get(Keys::KEY_TOKEN).value, "old-token");
    // The suite copy is gone by now, so a new object can find the token only in the secure store.
    EXPECT_EQ(store().getAuthToken(), "old-token");
}

TEST_F(StoredStateTest, AFailingSecureStoreLeavesEveryValueWhereItWas) {
    // The two secrets start in different places: the JWT in the suite, still to be moved, and the
    // token already in the secure store.
    suite->setValue(Keys::KEY_JWT, "suite-jwt");
    auto s = store();
    ASSERT_TRUE(s.setString(Keys::KEY_TOKEN, "kept"));

    // The move cannot be kept: the value is answered and stays in the suite.
    secure->failSet = true;
    EXPECT_EQ(s.getJWT(), "suite-jwt");
    // The suite copy is the only one left when the secure write fails; dropping it would lose the
    // login.
    EXPECT_TRUE(suite->contains(Keys::KEY_JWT));
    EXPECT_FALSE(s.setString(Keys::KEY_TOKEN, "new"));
    secure->failSet = false;
    EXPECT_EQ(s.getAuthToken(), "kept");

    // A store that cannot answer is not taken for an empty one: no fall-back to the suite copy.
    secure->failGet = true;
    EXPECT_FALSE(s.getAuthToken());
    // The JWT is still in the suite, yet none is answered: the secure store might hold a different
    // value that it cannot report just now.
    EXPECT_FALSE(s.getJWT());
    EXPECT_TRUE(suite->contains(Keys::KEY_JWT));
    secure->failGet = false;

    // A removal that fails leaves the item, and the logout that asked for it is noted for the next start.
    secure->failRemove = true;
    EXPECT_FALSE(s.remove(Keys::KEY_TOKEN));
    s.clearOnLogout();
    // The note goes into the suite because the secure store is the part that is failing.
    EXPECT_TRUE(suite->contains(Keys::secrets_to_remove));
    secure->failRemove = false;
    // The note alone does not hide the token, and reading the token does not carry out the pending
    // removal.
    EXPECT_EQ(s.getAuthToken(), "kept");
}

TEST_F(StoredStateTest, LogoutRemovesTheSessionAndKeepsTheRest) {
    auto s = store();
    // The list mixes kinds on purpose and includes one secure key, the XMPP password, which must
    // outlive the logout although other secrets go.
    const std::vector<std::pair<std::string_view, Json>> kept = {
        {Keys::KEY_APPID, "app"},
        {Keys::chat_host, "chat"},
        {Keys::ping_host, "https://ping/v1"},
        {Keys::KEY_POLLING_TIME, 5000},
        {Keys::palvero_xmpp_userName, "legacy"},
        {Keys::palvero_xmpp_password, "legacy-pw"},
        {Keys::palvero_xmppHost, "h"},
        {Keys::palvero_xmppPort, "p"},
        {Keys::KEY_MODE, "mode"},
        {Keys::KEY_RTC_REGION, "eu"},
        {Keys::analytics_version, "v1"},
        {Keys::analytics_ping_disabled, true},
        {Keys::analytics_use_ssl, true},
        {Keys::app_version, 4},
        {Keys::webrtc_host, "rtc"},
        {Keys::chat_wss_port, "443"},
    };
    // Neighbouring names part ways here: `analytics_host` goes while `analytics_version` stays,
    // and `chatJIDHost` goes while `chat_host` stays.
    const std::vector<std::pair<std::string_view, Json>> cleared = {
        {Keys::KEY_TOKEN, "t"},
        {Keys::KEY_UID, "u"},
        {Keys::isRegisteredForXmpp, true},
        {Keys::KEY_JID, "jid"},
        {Keys::KEY_LATEST_MESSAGE_ID, 9},
        {Keys::KEY_JWT, "jwt"},
        {Keys::settings_object, Json::object()},
        {Keys::user_object, Json{{"uid", "u"}}},
        {Keys::chatJIDHost, "jh"},
        {Keys::analytics_host, "ah"},
    };
    for (const auto& [k, v] : kept) ASSERT_TRUE(s.set(k, v)) << k;
    for (const auto& [k, v] : cleared) ASSERT_TRUE(s.set(k, v)) << k;
    // A copy left in the suite by an older install goes too.
    suite->setValue(Keys::settings_object, Json::object());
    // The logout runs on a new object, so it must work from the stores and not from what `s` has
    // written.
    EXPECT_TRUE(store().clearOnLogout());
    // `getString` answers text alone, so the polling time 5000 must give no value while "app" must
    // give one. A lost number would pass here too, which is why the next loop checks presence.
    for (const auto& [k, v] : kept) EXPECT_EQ(s.getString(k).has_value(), v.is_string()) << k;
    // A kept secure key is not in the suite, so it is let through here and its value is checked at
    // the end of the test.
    for (const auto& [k, v] : kept) EXPECT_TRUE(suite->contains(k) || Keys::isSecureKey(k)) << k;
    for (const auto& [k, v] : cleared) {
        // Both stores are checked for each cleared key, whichever one it normally lives in, so a
        // leftover copy in the other place is caught.
        EXPECT_FALSE(suite->contains(k)) << k;
        EXPECT_TRUE(secure->inner.get(k).absent()) << k;
    }
    EXPECT_EQ(s.getString(Keys::palvero_xmpp_password), "legacy-pw");
}

TEST_F(StoredStateTest, WithoutASuiteNothingIsReadOrWrittenButLogoutStillDropsTheSecrets) {
    ASSERT_TRUE(store().setString(Keys::KEY_TOKEN, "t"));
    ASSERT_TRUE(store().setObject(Keys::user_object, Json{{"uid", "u"}}));
    SDKUserDefaults noSuite(nullptr, secure);
    EXPECT_FALSE(noSuite.isAvailable());
    // The secure store still holds "t" at this point, but without a suite even a secure key reads
    // as none.
    EXPECT_FALSE(noSuite.getAuthToken());
    EXPECT_FALSE(noSuite.setString(Keys::KEY_APPID, "a"));
    EXPECT_FALSE(noSuite.setString(Keys::KEY_TOKEN, "other"));
    EXPECT_FALSE(noSuite.clearOnLogout());  // the suite's keys could not be removed
    // Absent shows two things: the refused write of "other" left nothing behind, and the logout
    // removed "t" despite answering false.
    EXPECT_TRUE(secure->inner.get(Keys::KEY_TOKEN).absent());
    EXPECT_TRUE(secure->inner.get(Keys::user_object).absent());
}

TEST_F(StoredStateTest, WritingNoneRemovesTheKey) {
    auto s = store();
    ASSERT_TRUE(s.setString(Keys::KEY_MODE, "m"));
    // Writing `nullopt` counts as a successful write, and the key itself goes; no null or empty
    // value stays under it.
    ASSERT_TRUE(s.setString(Keys::KEY_MODE, std::nullopt));
    EXPECT_FALSE(s.getMode());
    EXPECT_FALSE(suite->contains(Keys::KEY_MODE));
}

TEST_F(StoredStateTest, LegacyKeysMoveOnceFromTheStandardDefaults) {
    InMemoryKeyValueStore standard;
    // The keys are spelled out instead of taken from the constants. This pins the names that
    // existing installs have on disk: a changed constant would fail here instead of losing their
    // data.
    standard.setValue("Palvero_UID", "u1");
    standard.setValue("Palvero_APPID", "app");
    standard.setValue("Palvero_AUTH_TOKEN", "tok");
    standard.setValue("palvero_xmpp_password", "pw");
    standard.setValue("latestMessageId", 12);
    standard.setValue("isRegisteredForXmpp", true);
    standard.setValue("unrelated", "stays");

    auto s = store();
    s.moveLegacyKeys(standard);
    EXPECT_EQ(s.getUID(), "u1");
    EXPECT_EQ(s.getAppID(), "app");
    EXPECT_EQ(s.getAuthToken(), "tok");
    // Values keep their kind in the move: 12 arrives as a number and the XMPP flag as a boolean,
    // or these typed readers would answer none.
    EXPECT_EQ(s.getLatestMessageId(), 12);
    EXPECT_EQ(s.getBool(Keys::isRegisteredForXmpp), true);
    EXPECT_EQ(secure->inner.get("palvero_xmpp_password").value, "pw");
    EXPECT_FALSE(suite->contains("Palvero_AUTH_TOKEN"));
    // Moved keys are deleted from the source, while a key the library does not know is left there.
    EXPECT_EQ(standard.keys(), std::vector<std::string>{"unrelated"});

    // Once a session is stored here, an older copy in the standard defaults is left alone.
    standard.setValue("Palvero_UID", "u2");
    standard.setValue("Palvero_APPID", "other");
    // With a user id already stored, the second call takes over nothing: "u2" does not replace
    // "u1", and "other" stays in the standard defaults.
    s.moveLegacyKeys(standard);
    EXPECT_EQ(s.getUID(), "u1");
    EXPECT_EQ(s.getAppID(), "app");
    EXPECT_TRUE(standard.contains("Palvero_APPID"));
}

TEST_F(StoredStateTest, ALegacySecretThatCannotBeKeptStaysInTheStandardDefaults) {
    InMemoryKeyValueStore standard;
    standard.setValue("Palvero_UID", "u1");
    standard.setValue("Palvero_AUTH_TOKEN", "tok");
    secure->failSet = true;
    store().moveLegacyKeys(standard);
    EXPECT_EQ(standard.value("Palvero_AUTH_TOKEN"), Json("tok"));
    EXPECT_FALSE(suite->contains("Palvero_AUTH_TOKEN"));
    // The session is not taken over half-moved: the next start tries again.
    EXPECT_FALSE(store().getUID());
    secure->failSet = false;
    store().moveLegacyKeys(standard);
    EXPECT_EQ(store().getUID(), "u1");
    EXPECT_EQ(store().getAuthToken(), "tok");
    // The retry finishes the whole move, so no legacy key is left in the source.
    EXPECT_TRUE(standard.keys().empty());
}

TEST(StoredStateDefaults, TheDefaultConstructorUsesTheLibrarysSuiteAndSecureStore) {
    // The default constructor uses process-wide settings, so the in-memory suites and secure store
    // must be in place before the first `SDKUserDefaults()`.
    platform::useInMemoryKeyValueSuites();
    auto secure = std::make_shared<platform::InMemorySecureStore>();
    platform::setSecureStore(secure);
    SDKUserDefaults().setString(Keys::KEY_UID, "u");
    SDKUserDefaults().setString(Keys::KEY_TOKEN, "t");
    // Opening the suite by its literal name reaches the data written through the temporary objects
    // above, and pins both the suite's name and the key's.
    EXPECT_EQ(platform::openKeyValueSuite("PalverixUserDefaults")->stringValue("Palvero_UID"), "u");
    EXPECT_EQ(secure->get("Palvero_AUTH_TOKEN").value, "t");
    EXPECT_EQ(SDKUserDefaults().getUID(), "u");
    // Both settings outlive the test, so they are reset; otherwise later tests in this process
    // would share this store and its items.
    platform::setSecureStore(nullptr);
    platform::setKeyValueSuiteOpener(nullptr);
}

}  // namespace
}  // namespace palvero::detail
