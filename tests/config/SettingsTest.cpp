// Reading and applying the service's settings document, and the feature-flag query.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "ConfigFixture.hpp"
#include "config/Settings.hpp"
#include "palvero/Palvero.hpp"

namespace palvero::testing {
namespace {

using detail::Settings;
using Keys = detail::SDKUserDefaults;

// Gives a value of the accepted kind for each named key, plus one key the settings do not name.
// Competing keys are both present, such as TARVESK_HOST with CLIENT_API_HOST, so a test can see
// which one wins. The rejection test walks these items, so a key added here gets wrong-kind cases
// there as well.
Json fullDocument() {
    return Json{
        {"contactList", "all"},
        {"TARVESK_HOST", "tarvesk.example"},
        {"CHAT_HOST", "chat.example"},
        {"CHAT_HTTP_BIND_PORT", "5280"},
        {"CHAT_HTTPS_BIND_PORT", "5281"},
        {"API_HOST", "api.example"},
        {"GROUP_SERVICE", "groups"},
        {"CALL_SERVICE", "calls"},
        {"CHAT_WS_PORT", "80"},
        {"CHAT_WSS_PORT", "443"},
        {"CHAT_USE_SSL", true},
        {"WEBRTC_HOST", "rtc.example"},
        {"WEBRTC_WS_PORT", "81"},
        {"WEBRTC_WSS_PORT", "444"},
        {"WEBRTC_HTTP_BIND_PORT", "82"},
        {"WEBRTC_HTTPS_BIND_PORT", "445"},
        {"WEBRTC_USE_SSL", false},
        {"extensions", Json::array({{{"id", "polls"},
                                     {"name", "Polls"},
                                     {"tagLine", "t"},
                                     {"description", "d"},
                                     {"author", "a"},
                                     {"email", "e"},
                                     {"webhookURL", "w"},
                                     {"secret", "s3cret"},
                                     {"isPrivate", false},
                                     {"isInvisible", false},
                                     {"enabled", true},
                                     {"updatedAt", 1.5},
                                     {"appToken", "app-token"}},
                                    Json::object()})},
        {"CLIENT_API_HOST", "client.example"},
        {"MODE", "DEFAULT"},
        {"CHAT_HOST_OVERRIDE", "override.example"},
        {"CHAT_HOST_APP_SPECIFIC", "app.example"},
        {"JID_HOST_OVERRIDE", "jid.example"},
        {"RTC_REGION", "eu"},
        {"POLLING_INTERVAL", 3000},
        {"POLLING_ENABLED", true},
        {"settingsHash", "hash-1"},
        {"ANALYTICS_USE_SSL", true},
        {"ANALYTICS_HOST", "metrics.example"},
        {"ANALYTICS_VERSION", "v1"},
        {"settingsHashReceivedAt", 1700000000000},
        {"ANALYTICS_PING_DISABLED", true},
        {"DENY_FALLBACK_TO_POLLING", true},
        {"parameters", {{"core.chat.enabled", true}, {"core.call.enabled", false}, {"custom.flag", true}}},
        {"APP_VERSION", 4},
        {"unknownKey", Json::array({1, 2})},
    };
}

// Everything a document can change, to compare before and after.
struct AppliedState {
    // The two places a parse writes to: the in-memory facade values and the persisted key-value
    // suite.
    detail::FacadeValues facade;
    std::map<std::string, Json> suite;
    // Fields are compared by hand, so a new facade field that documents can change must be added
    // here, or the rejection test will not notice it being altered. The suite needs no such care,
    // because it is compared as a whole map.
    bool operator==(const AppliedState& o) const {
        return facade.apiHost == o.facade.apiHost && facade.apiClientHost == o.facade.apiClientHost &&
               facade.pubsubHost == o.facade.pubsubHost && facade.metricsHost == o.facade.metricsHost &&
               facade.settingsHash == o.facade.settingsHash &&
               facade.settingsHashReceivedAt == o.facade.settingsHashReceivedAt &&
               facade.pollingEnabled == o.facade.pollingEnabled &&
               facade.analyticsPingDisabled == o.facade.analyticsPingDisabled &&
               facade.denyFallBackToPolling == o.facade.denyFallBackToPolling &&
               facade.extensionList == o.facade.extensionList &&
               facade.featureFlags == o.facade.featureFlags && suite == o.suite;
    }
};

// Adds a whole-state snapshot to the shared config fixture, so a test can show that a parse
// changed nothing, rather than check a few chosen values.
class SettingsTest : public ConfigTest {
  protected:
    // Copies the suite key by key. The lookup is dereferenced without a check because each key has
    // just been listed by the same suite.
    AppliedState state() {
        AppliedState s{values(), {}};
        auto su = suite();
        for (const auto& key : su->keys()) s.suite[key] = *su->value(key);
        return s;
    }
};

TEST_F(SettingsTest, AFullDocumentAppliesEveryPart) {
    const Json doc = fullDocument();
    // Parsing also applies: no separate call follows, yet the facade values and the stored keys
    // read below already hold the document's contents.
    auto [settings, error] = Settings::parse(&doc);
    ASSERT_FALSE(error);
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->chatHost(), "chat.example");
    // The plain WS port is chosen although CHAT_USE_SSL is true and a WSS port of 443 is given.
    EXPECT_EQ(settings->chatPort(), "80");
    EXPECT_EQ(settings->webRTCHost(), "rtc.example");
    EXPECT_EQ(settings->callService(), "calls");
    EXPECT_EQ(settings->mode(), "DEFAULT");
    EXPECT_EQ(settings->chatHostOverride(), "override.example");
    EXPECT_EQ(settings->chatHostAppSpecific(), "app.example");
    EXPECT_EQ(settings->jidHostOverride(), "jid.example");
    EXPECT_EQ(settings->pollingInterval(), 3000);
    ASSERT_TRUE(settings->rawData());
    // Compared as JSON rather than as text, so key order and spacing do not matter. Equality with
    // the whole document also means that unknownKey is kept in the raw data.
    EXPECT_EQ(Json::parse(*settings->rawData()), doc);
    ASSERT_TRUE(settings->extensions());
    // The second extension in the document is an empty object. It still counts as an entry, with
    // its fields unset.
    ASSERT_EQ(settings->extensions()->size(), 2u);
    EXPECT_EQ((*settings->extensions())[0].secret, "s3cret");
    EXPECT_EQ((*settings->extensions())[0].updatedAt, 1.5);
    EXPECT_FALSE((*settings->extensions())[1].id);

    auto v = values();
    EXPECT_EQ(v.apiHost, "api.example");
    // TARVESK_HOST wins over CLIENT_API_HOST, which is client.example in this document.
    EXPECT_EQ(v.apiClientHost, "tarvesk.example");
    // Derived from CHAT_HOST by putting "pubsub." in front; CHAT_HOST_OVERRIDE and
    // CHAT_HOST_APP_SPECIFIC, both present, do not affect it.
    EXPECT_EQ(v.pubsubHost, "pubsub.chat.example");
    EXPECT_EQ(v.metricsHost, "https://metrics.example/v1");
    EXPECT_EQ(v.settingsHash, "hash-1");
    EXPECT_EQ(v.settingsHashReceivedAt, 1700000000000);
    EXPECT_TRUE(v.pollingEnabled);
    EXPECT_TRUE(v.analyticsPingDisabled);
    EXPECT_TRUE(v.denyFallBackToPolling);
    EXPECT_EQ(v.extensionList, settings->extensions());
    EXPECT_EQ(v.featureFlags, doc["parameters"]);

    // A newly made object sees what the parse stored, so these checks go through the persisted
    // keys and not through the returned settings.
    Keys stored;
    EXPECT_EQ(stored.getRTCRegion(), "eu");
    EXPECT_EQ(stored.getPollingTime(), 3000);
    EXPECT_EQ(stored.getWebRTCHost(), "rtc.example");
    EXPECT_EQ(stored.getMode(), "DEFAULT");
    EXPECT_EQ(stored.getChatHost(), "chat.example");
    EXPECT_EQ(stored.getChatHostOverride(), "override.example");
    EXPECT_EQ(stored.getChatHostAppSpecific(), "app.example");
    EXPECT_EQ(stored.getChatWssPort(), "80");  // the WS port, under the WSS key
    EXPECT_EQ(stored.getPingHost(), "https://metrics.example/v1");
    EXPECT_EQ(stored.getAnalyticsHost(), "metrics.example");
    EXPECT_EQ(stored.getAnalyticsVersion(), "v1");
    EXPECT_EQ(stored.getAnalyticsPingDisabled(), true);
    EXPECT_EQ(stored.getAnalyticsUseSSL(), true);
    EXPECT_EQ(stored.getAppVersion(), 4);
    // The extension credentials reach neither the suite nor the debug lines.
    for (const auto& key : suite()->keys())
        EXPECT_EQ(suite()->value(key)->dump().find("s3cret"), std::string::npos);
}

TEST_F(SettingsTest, ADocumentThatCannotBeReadAppliesNothing) {
    const Json good = fullDocument();
    // Shows that the unmodified document is accepted, so each refusal below can only come from the
    // one value replaced in it.
    ASSERT_FALSE(Settings::parse(&good).error);

    // Every named key with a value of another kind, and the shapes of the nested parts.
    std::vector<std::pair<std::string, Json>> wrong;
    // Keys in neither this set nor the next are taken to be strings. A new boolean key has to be
    // listed here, otherwise the string branch would offer it false, a valid value, and expect a
    // refusal.
    const std::set<std::string> booleans = {
        "CHAT_USE_SSL",      "WEBRTC_USE_SSL",          "POLLING_ENABLED",
        "ANALYTICS_USE_SSL", "ANALYTICS_PING_DISABLED", "DENY_FALLBACK_TO_POLLING"};
    const std::set<std::string> integers = {"POLLING_INTERVAL", "settingsHashReceivedAt", "APP_VERSION"};
    for (const auto& [key, value] : good.items()) {
        // It has no expected kind, so it must not fall through to the string branch.
        if (key == "unknownKey") continue;
        // These two are containers whose inner values matter too, so their wrong shapes are
        // written out after the loop.
        if (key == "extensions" || key == "parameters") continue;
        if (booleans.count(key)) {
            // Neither the text "true" nor the number 1 may stand in for a boolean.
            wrong.push_back({key, "true"});
            wrong.push_back({key, 1});
        } else if (integers.count(key)) {
            wrong.push_back({key, "3000"});
            // A plain nlohmann conversion to an integer would turn 1.5 into 1 and true into 1.
            // Both must be refused instead.
            wrong.push_back({key, 1.5});
            wrong.push_back({key, true});
        } else {
            // A port given as the number 443 is refused as well, since ports are expected as text.
            wrong.push_back({key, 443});
            wrong.push_back({key, false});
            wrong.push_back({key, Json::object()});
        }
    }
    wrong.push_back({"extensions", Json::object()});
    wrong.push_back({"extensions", Json::array({"polls"})});
    // One bad field in one extension refuses the whole document, not just that entry.
    wrong.push_back({"extensions", Json::array({{{"id", 7}}})});
    wrong.push_back({"extensions", Json::array({{{"enabled", "yes"}}})});
    wrong.push_back({"extensions", Json::array({{{"updatedAt", "now"}}})});
    wrong.push_back({"parameters", Json::array()});
    wrong.push_back({"parameters", "core.chat.enabled"});
    // Flags with these built-in names must be booleans. A custom flag may hold another kind: the
    // feature-flag test below loads "custom.text" as a string without error.
    wrong.push_back({"parameters", {{"core.call.enabled", "true"}}});
    wrong.push_back({"parameters", {{"features.moderation.inflight-message-moderation.enabled", 1}}});
    wrong.push_back({"parameters", {{"integrations.ui-kit.enabled", nullptr}, {"core.chat.enabled", 0}}});

    // A different good document first, so that a partial apply would show.
    Json other = {{"CHAT_HOST", "before.example"},
                  {"MODE", "before"},
                  {"settingsHash", "before"},
                  {"parameters", {{"before", true}}},
                  {"extensions", Json::array({{{"id", "before"}}})}};
    for (const auto& [key, value] : wrong) {
        // The same assertions serve all the cases, so a failure needs the key and the value to be
        // traceable.
        SCOPED_TRACE(key + " = " + value.dump());
        // Applied again in each round so that the starting state differs from the full document.
        // If CHAT_HOST were written before a bad MODE was met, the suite would go from
        // before.example to chat.example and the comparison would fail.
        ASSERT_FALSE(Settings::parse(&other).error);
        // Has to come after the other document is applied and before the bad one, or the
        // comparison would measure the wrong change.
        const auto before = state();
        Json doc = fullDocument();
        doc[key] = value;
        auto [settings, error] = Settings::parse(&doc);
        EXPECT_FALSE(settings);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->errorCode(), "ERROR_JSON_EXCEPTION");
        EXPECT_FALSE(error->errorDescription().empty());
        EXPECT_TRUE(state() == before);
    }
    // Three roots that are not objects, then an object whose CHAT_HOST is a string, the right
    // kind, but with bytes that are not valid UTF-8.
    for (const Json& doc : {Json::array(), Json("text"), Json(3), Json{{"CHAT_HOST", "\xff\xfe"}}}) {
        // The default dump throws on invalid UTF-8, which would end the test while it builds the
        // trace text. The replace handler substitutes those bytes instead.
        SCOPED_TRACE(doc.dump(-1, ' ', false, Json::error_handler_t::replace));
        const auto before = state();
        auto [settings, error] = Settings::parse(&doc);
        EXPECT_FALSE(settings);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->errorCode(), "ERROR_JSON_EXCEPTION");
        EXPECT_TRUE(state() == before);
    }
}

TEST_F(SettingsTest, MissingPartsResetSomeValuesAndLeaveTheRest) {
    // Fills every part first, so that a value which was reset can be told from one that was never
    // set.
    const Json good = fullDocument();
    ASSERT_FALSE(Settings::parse(&good).error);
    const auto before = values();

    // An empty object is a valid document and is applied, unlike a null pointer, which applies
    // nothing.
    const Json empty = Json::object();
    auto [settings, error] = Settings::parse(&empty);
    ASSERT_FALSE(error);
    ASSERT_TRUE(settings);
    EXPECT_FALSE(settings->chatHost());
    EXPECT_FALSE(settings->pollingInterval());
    EXPECT_EQ(settings->rawData(), "{}");

    auto v = values();
    // Reset to their defaults or removed.
    EXPECT_FALSE(v.extensionList);
    // The hash and its time of receipt are cleared together, to an empty string and 0.
    EXPECT_EQ(v.settingsHash, "");
    EXPECT_FALSE(v.pollingEnabled);
    EXPECT_FALSE(v.analyticsPingDisabled);
    EXPECT_FALSE(v.denyFallBackToPolling);
    EXPECT_EQ(v.settingsHashReceivedAt, 0);
    Keys stored;
    EXPECT_FALSE(stored.getRTCRegion());
    // The default of 5000 exists only in the stored value; the returned settings still report no
    // polling interval.
    EXPECT_EQ(stored.getPollingTime(), 5000);
    EXPECT_FALSE(stored.getWebRTCHost());
    EXPECT_FALSE(stored.getMode());
    // Left as they were.
    EXPECT_EQ(v.featureFlags, before.featureFlags);
    // Hosts survive a document that omits them, so an incomplete document does not cut off hosts
    // already known.
    EXPECT_EQ(v.apiHost, before.apiHost);
    EXPECT_EQ(v.apiClientHost, before.apiClientHost);
    EXPECT_EQ(v.pubsubHost, before.pubsubHost);
    EXPECT_EQ(v.metricsHost, before.metricsHost);
    EXPECT_EQ(stored.getChatHost(), "chat.example");
    EXPECT_EQ(stored.getChatHostOverride(), "override.example");
    EXPECT_EQ(stored.getChatHostAppSpecific(), "app.example");
    EXPECT_EQ(stored.getChatWssPort(), "80");
    EXPECT_EQ(stored.getPingHost(), "https://metrics.example/v1");
    EXPECT_EQ(stored.getAnalyticsHost(), "metrics.example");
    EXPECT_EQ(stored.getAnalyticsVersion(), "v1");
    // The stored flag keeps its true, while the facade's flag of the same name was reset to false
    // above. The two copies can therefore differ after a document that omits the key.
    EXPECT_EQ(stored.getAnalyticsPingDisabled(), true);
    EXPECT_EQ(stored.getAnalyticsUseSSL(), true);
    EXPECT_EQ(stored.getAppVersion(), 4);

    // Null counts as missing.
    const Json nulls = {{"CHAT_HOST", nullptr}, {"MODE", nullptr}, {"parameters", nullptr}};
    // Null is also accepted where a string or an object is expected, so it does not cause the
    // wrong-kind error.
    ASSERT_FALSE(Settings::parse(&nulls).error);
    EXPECT_EQ(Keys().getChatHost(), "chat.example");
    EXPECT_EQ(values().featureFlags, before.featureFlags);
}

TEST_F(SettingsTest, HostsAndPortsFollowTheirChoices) {
    // In the string fields "" means that nothing was set. The SSL choice stays optional because a
    // stored false and no stored value are different outcomes.
    struct Case {
        const char* name;
        Json doc;
        std::string apiClientHost, pingHost, metricsHost, chatWssPort;
        std::optional<bool> storedUseSSL;
    };
    // Each document holds only the keys its choice depends on, and is applied to a cleared state.
    const std::vector<Case> cases = {
        {"client api host alone", {{"CLIENT_API_HOST", "client"}}, "client", "", "", "", std::nullopt},
        {"tarvesk first",
         {{"CLIENT_API_HOST", "client"}, {"TARVESK_HOST", "tarvesk"}},
         "tarvesk",
         "",
         "",
         "",
         {}},
        // The heartbeat carries the realtime token: over HTTPS whatever the document says.
        {"analytics without ssl",
         {{"ANALYTICS_HOST", "m"}, {"ANALYTICS_VERSION", "v2"}},
         "",
         "https://m/v2",
         "https://m/v2",
         "",
         std::nullopt},
        {"analytics over https",
         {{"ANALYTICS_HOST", "m"}, {"ANALYTICS_VERSION", "v2"}, {"ANALYTICS_USE_SSL", true}},
         "",
         "https://m/v2",
         "https://m/v2",
         "",
         true},
        {"analytics ssl false",
         {{"ANALYTICS_HOST", "m"}, {"ANALYTICS_VERSION", "v2"}, {"ANALYTICS_USE_SSL", false}},
         "",
         "https://m/v2",
         "https://m/v2",
         "",
         false},
        {"analytics host without version", {{"ANALYTICS_HOST", "m"}}, "", "", "", "", std::nullopt},
        {"both realtime ports", {{"CHAT_WS_PORT", "80"}, {"CHAT_WSS_PORT", "443"}}, "", "", "", "80", {}},
        {"secure port only", {{"CHAT_WSS_PORT", "443"}}, "", "", "", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both stores need clearing, as omitted hosts keep their earlier values. Without this,
        // "tarvesk" from the second case would still be the client host in the analytics cases,
        // which expect none.
        detail::resetConfigState();
        platform::resetKeyValueSuites();
        auto [settings, error] = Settings::parse(&c.doc);
        ASSERT_FALSE(error);
        Keys stored;
        auto v = values();
        EXPECT_EQ(v.apiClientHost, c.apiClientHost);
        EXPECT_EQ(stored.getPingHost().value_or(""), c.pingHost);
        EXPECT_EQ(v.metricsHost, c.metricsHost);
        // For "secure port only" the document gives 443, yet nothing is stored, because the value
        // is taken from CHAT_WS_PORT alone.
        EXPECT_EQ(stored.getChatWssPort().value_or(""), c.chatWssPort);
        EXPECT_EQ(stored.getAnalyticsUseSSL(), c.storedUseSSL);
        // The host is stored even when the version is missing; only the combined address needs
        // both.
        EXPECT_EQ(stored.getAnalyticsHost().has_value(), c.doc.contains("ANALYTICS_HOST"));
        // No case supplies CHAT_HOST, so there is nothing to derive this host from.
        EXPECT_EQ(v.pubsubHost, "");
    }
    // An earlier stored choice of SSL stays when a document does not say.
    const Json ssl = {{"ANALYTICS_USE_SSL", true}};
    // Version v3 appears in no earlier case, so the address checked below must come from this
    // document.
    const Json plain = {{"ANALYTICS_HOST", "m"}, {"ANALYTICS_VERSION", "v3"}};
    Settings::parse(&ssl);
    Settings::parse(&plain);
    EXPECT_EQ(Keys().getPingHost(), "https://m/v3");
    EXPECT_EQ(Keys().getAnalyticsUseSSL(), true);
}

TEST_F(SettingsTest, NoDocumentIsNeitherASuccessNorAnError) {
    auto [settings, error] = Settings::parse(nullptr);
    EXPECT_FALSE(settings);
    EXPECT_FALSE(error);
    // No default is stored either, whereas an empty document stores 5000.
    EXPECT_FALSE(Keys().getPollingTime());
    // The overload taking an optional treats an empty one like the null pointer.
    auto result = Settings::parse(std::optional<Json>{});
    EXPECT_FALSE(result.value);
    EXPECT_FALSE(result.error);
}

TEST_F(SettingsTest, TheAppVersionIsPrintedThroughTheGate) {
    const Json without = Json::object();
    const Json with = {{"APP_VERSION", 7}};
    // Parsed while logging is still off, so a line printed without asking the gate would show up
    // in the next check.
    Settings::parse(&with);
    EXPECT_TRUE(debugLines.empty());
    enableDebugLog();
    Settings::parse(&without);
    // The version stored by the first parse was 7, but the line says nil: it reports what the
    // current document holds.
    EXPECT_EQ(debugLines, std::vector<std::string>{"appVersion nil\n"});
    debugLines.clear();
    Settings::parse(&with);
    // A document with a version prints the line twice, one without it only once. The exact
    // comparison fixes both the count and the text.
    EXPECT_EQ(debugLines, (std::vector<std::string>{"appVersion 7\n", "appVersion 7\n"}));
}

TEST_F(SettingsTest, FeatureFlagsAnswerByTheirKey) {
    // Records both callbacks, so a test can tell an answer of false from no answer, and can count
    // the errors reported.
    struct Answer {
        std::optional<bool> value;
        std::vector<PalveroException> errors;
    };
    // The callbacks write to a local variable by reference, so this works only because the query
    // calls back before it returns.
    auto ask = [](const std::string& feature) {
        Answer a;
        Palvero::isFeatureEnabled(
            feature, [&](bool v) { a.value = v; }, [&](const PalveroException& e) { a.errors.push_back(e); });
        return a;
    };
    // With no document applied there are no flags, and a well-known name is reported as not found
    // rather than as disabled.
    auto none = ask("core.chat.enabled");
    EXPECT_FALSE(none.value);
    ASSERT_EQ(none.errors.size(), 1u);
    EXPECT_EQ(none.errors[0].errorCode(), "ERROR_FEATURE_NOT_FOUND");
    EXPECT_EQ(none.errors[0].errorDescription(), "The provided feature could not be found.");

    const Json doc = {{"parameters",
                       {{"core.chat.enabled", true},
                        {"core.call.enabled", false},
                        {"custom.flag", true},
                        {"custom.text", "yes"}}}};
    ASSERT_FALSE(Settings::parse(&doc).error);
    EXPECT_EQ(ask("core.chat.enabled").value, true);
    // A flag set to false is a normal answer, not an error.
    EXPECT_EQ(ask("core.call.enabled").value, false);
    EXPECT_EQ(ask("custom.flag").value, true);
    // Names must match exactly: underscores, upper case or a trailing space all miss.
    // "custom.text" is present, but its value is not a boolean, so it counts as not found too.
    for (const char* missing :
         {"core_chat_enabled", "CORE.CHAT.ENABLED", "core.chat.enabled ", "custom.text"}) {
        auto a = ask(missing);
        EXPECT_FALSE(a.value) << missing;
        ASSERT_EQ(a.errors.size(), 1u) << missing;
        EXPECT_EQ(a.errors[0].errorCode(), "ERROR_FEATURE_NOT_FOUND");
    }
    // An empty name gets its own error code, even though flags are loaded at this point.
    auto empty = ask("");
    EXPECT_FALSE(empty.value);
    ASSERT_EQ(empty.errors.size(), 1u);
    EXPECT_EQ(empty.errors[0].errorCode(), "ERROR_INVALID_FEATURE");
    EXPECT_EQ(empty.errors[0].errorDescription(),
              "The provided feature cannot be null or empty. Please provide a valid feature.");
}

// Uses no fixture, because the checks look only at the returned value or error and not at stored
// configuration.
TEST(AuthTokenReply, NeedsItsDataObject) {
    auto good = detail::readAuthTokenReply(
        Json{{"data", {{"uid", "u"}, {"authToken", "t"}, {"createdAt", 5}, {"apiKey", "k"}}}});
    ASSERT_FALSE(good.error);
    EXPECT_EQ(good.value->data.authToken, "t");
    // The data object is required, but its fields are optional: an empty one is read with no
    // token.
    auto bare = detail::readAuthTokenReply(Json{{"data", Json::object()}});
    ASSERT_FALSE(bare.error);
    EXPECT_FALSE(bare.value->data.authToken);
    // Covers data that is missing, null or not an object, fields of the wrong kind inside it, and
    // a root that is an array. A fractional createdAt is refused rather than cut to 1.
    for (const Json& bad :
         {Json::object(), Json{{"data", nullptr}}, Json{{"data", "t"}}, Json{{"data", {{"authToken", 5}}}},
          Json{{"data", {{"createdAt", 1.5}}}}, Json::array()}) {
        auto r = detail::readAuthTokenReply(bad);
        EXPECT_FALSE(r.value) << bad.dump();
        ASSERT_TRUE(r.error) << bad.dump();
        EXPECT_EQ(r.error->errorCode(), "ERROR_JSON_EXCEPTION");
    }
}

}  // namespace
}  // namespace palvero::testing
