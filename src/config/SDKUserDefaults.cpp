// The stored login state over the suite and the secure store.
#include "config/SDKUserDefaults.hpp"

#include <array>

#include "model/DebugLog.hpp"
#include "platform/KeyValueStore.hpp"
#include "platform/SecureStore.hpp"

namespace palvero::detail {
namespace {

using Keys = SDKUserDefaults;

// The secure items of a logged-in session.
constexpr std::array<std::string_view, 4> kSessionSecrets = {Keys::KEY_TOKEN, Keys::KEY_JWT,
                                                             Keys::settings_object, Keys::user_object};

// The secure keys that hold a dictionary; the other secure keys hold a text.
bool holdsDictionary(std::string_view key) noexcept {
    return key == Keys::settings_object || key == Keys::user_object;
}

// A value's form in the secure store: the text itself, or a dictionary's compact JSON text.
std::optional<std::string> encodeSecure(std::string_view key, const Json& value) {
    if (holdsDictionary(key)) {
        if (!value.is_object()) return std::nullopt;
        try {
            return value.dump();
        } catch (const Json::exception&) {
            return std::nullopt;  // text that is not UTF-8 cannot be kept as JSON
        }
    }
    if (!value.is_string()) return std::nullopt;
    return value.get<std::string>();
}

std::optional<Json> decodeSecure(std::string_view key, const std::string& text) {
    if (!holdsDictionary(key)) return Json(text);
    Json value = Json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (!value.is_object()) return std::nullopt;
    return value;
}

}  // namespace

SDKUserDefaults::SDKUserDefaults()
    : SDKUserDefaults(platform::openKeyValueSuite(kSuiteName), platform::secureStore()) {
    // The secrets are read ahead, off the caller, so that the event loop finds them in memory (the
    // realtime token of a resumed session is first read there).
    if (secure_) secure_->prefetch({KEY_TOKEN, KEY_JWT, palvero_xmpp_password, settings_object, user_object});
}

SDKUserDefaults::SDKUserDefaults(std::shared_ptr<platform::KeyValueStore> defaults,
                                 std::shared_ptr<platform::SecureStore> secure)
    : defaults_(std::move(defaults)), secure_(std::move(secure)) {}

SDKUserDefaults::~SDKUserDefaults() = default;

bool SDKUserDefaults::isSecureKey(std::string_view key) noexcept {
    return key == KEY_TOKEN || key == KEY_JWT || key == palvero_xmpp_password || key == settings_object ||
           key == user_object;
}

std::optional<Json> SDKUserDefaults::read(std::string_view key) const {
    if (!defaults_) return std::nullopt;
    if (!isSecureKey(key)) return defaults_->value(key);
    if (!secure_) return std::nullopt;
    auto item = secure_->get(key);
    if (item.present()) return decodeSecure(key, item.value);
    // A store that cannot answer may still hold the item: neither fall back to the suite nor move.
    if (item.failed()) return std::nullopt;
    // An older install kept the value in the suite: answer it and move it into the secure store. The
    // suite copy goes only once the secure store holds the value.
    auto legacy = defaults_->value(key);
    if (!legacy) return std::nullopt;
    if (auto encoded = encodeSecure(key, *legacy); encoded && secure_->set(key, *encoded))
        defaults_->remove(key);
    return legacy;
}

std::optional<std::string> SDKUserDefaults::getString(std::string_view key) const {
    auto v = read(key);
    if (!v || !v->is_string()) return std::nullopt;
    return v->get<std::string>();
}

std::optional<bool> SDKUserDefaults::getBool(std::string_view key) const {
    auto v = read(key);
    if (!v || !v->is_boolean()) return std::nullopt;
    return v->get<bool>();
}

std::optional<std::int64_t> SDKUserDefaults::getInt(std::string_view key) const {
    auto v = read(key);
    if (!v) return std::nullopt;
    if (v->is_number_unsigned()) {
        auto u = v->get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    if (!v->is_number_integer()) return std::nullopt;
    return v->get<std::int64_t>();
}

std::optional<Json> SDKUserDefaults::getObject(std::string_view key) const {
    auto v = read(key);
    if (!v || !v->is_object()) return std::nullopt;
    return v;
}

bool SDKUserDefaults::set(std::string_view key, std::optional<Json> value) {
    if (!defaults_) return false;
    if (!isSecureKey(key)) {
        if (!value) return defaults_->remove(key);
        return defaults_->setValue(key, std::move(*value));
    }
    if (!secure_) return false;
    if (!value) {
        bool removed = secure_->remove(key);
        return defaults_->remove(key) && removed;
    }
    auto encoded = encodeSecure(key, *value);
    if (!encoded || !secure_->set(key, *encoded)) return false;
    defaults_->remove(key);
    return true;
}

bool SDKUserDefaults::setString(std::string_view key, std::optional<std::string> value) {
    return set(key, value ? std::optional<Json>(std::move(*value)) : std::nullopt);
}

void SDKUserDefaults::setStringThen(std::string_view key, std::string value,
                                    const std::function<void(bool)>& done) {
    if (!isSecureKey(key) || holdsDictionary(key) || !defaults_ || !secure_) {
        done(setString(key, std::move(value)));
        return;
    }
    secure_->setThen(key, value, [defaults = defaults_, key = std::string(key), done](bool stored) {
        if (stored) defaults->remove(key);
        done(stored);
    });
}

bool SDKUserDefaults::setBool(std::string_view key, std::optional<bool> value) {
    return set(key, value ? std::optional<Json>(*value) : std::nullopt);
}

bool SDKUserDefaults::setInt(std::string_view key, std::optional<std::int64_t> value) {
    return set(key, value ? std::optional<Json>(*value) : std::nullopt);
}

bool SDKUserDefaults::setLatestMessageId(std::int64_t id) {
    return defaults_ && defaults_->setValueSoon(KEY_LATEST_MESSAGE_ID, id);
}

void SDKUserDefaults::writeLatestMessageIdIfDue() {
    if (defaults_) defaults_->writeHeldBackIfDue();
}

bool SDKUserDefaults::setObject(std::string_view key, std::optional<Json> value) {
    if (value && !value->is_object()) return false;
    return set(key, std::move(value));
}

bool SDKUserDefaults::clearOnLogout() {
    // The session ends with its user id, at once; the secrets go on the secure store's worker, which
    // may wait on a keyring, so the caller never does. The note written before the user id goes keeps
    // a removal that does not finish (a hung keyring, a process that stops) for the next start.
    bool ok = false;
    if (defaults_) {
        defaults_->setValue(secrets_to_remove, true);
        ok = defaults_->removeValues({std::string(KEY_TOKEN), std::string(KEY_UID),
                                      std::string(isRegisteredForXmpp), std::string(KEY_JID),
                                      std::string(KEY_LATEST_MESSAGE_ID), std::string(KEY_JWT),
                                      std::string(settings_object), std::string(user_object),
                                      std::string(chatJIDHost), std::string(analytics_host)});
    }
    removeSessionSecrets();
    return ok;
}

void SDKUserDefaults::removeSessionSecrets() {
    if (!secure_) return;
    struct Tally {
        int left = static_cast<int>(kSessionSecrets.size());
        bool removed = true;
    };
    // The outcomes arrive on the event loop one after the other (or at once, in turn).
    auto tally = std::make_shared<Tally>();
    for (auto key : kSessionSecrets) {
        secure_->removeThen(key, [tally, defaults = defaults_](bool removed) {
            tally->removed = tally->removed && removed;
            if (--tally->left == 0 && tally->removed && defaults) defaults->remove(secrets_to_remove);
        });
    }
}

void SDKUserDefaults::afterSessionSecretsKept(const std::function<void(bool)>& done) {
    if (!secure_) {
        done(false);
        return;
    }
    secure_->afterWritesThen({kSessionSecrets.begin(), kSessionSecrets.end()}, done);
}

bool SDKUserDefaults::setSessionUser(const std::string& uid) {
    if (!defaults_) return false;
    defaults_->remove(secrets_to_remove);
    return defaults_->setValue(KEY_UID, uid);
}

std::optional<std::string> SDKUserDefaults::getAuthToken(bool& unanswered) const {
    unanswered = defaults_ && secure_ && !defaults_->contains(KEY_TOKEN) && secure_->get(KEY_TOKEN).failed();
    if (unanswered) return std::nullopt;
    return getAuthToken();
}

bool SDKUserDefaults::isKnownAbsent(std::string_view key) const {
    if (!defaults_ || !secure_ || defaults_->contains(key)) return false;
    return secure_->get(key).absent();
}

bool SDKUserDefaults::holdsSessionSecret() const {
    if (!secure_) return false;
    for (auto key : kSessionSecrets)
        if (secure_->get(key).present()) return true;
    return false;
}

void SDKUserDefaults::settleStoredSession(bool legacyMovePending) {
    if (!defaults_) return;
    if (defaults_->contains(secrets_to_remove)) {
        // A login clears the note before it stores its user id: a user id here is that of the session
        // the logout ended.
        debugLog("A logout did not finish removing its secrets; they are removed now");
        if (defaults_->contains(KEY_UID))
            clearOnLogout();
        else
            removeSessionSecrets();
        return;
    }
    if (defaults_->contains(KEY_UID)) {
        if (isKnownAbsent(KEY_TOKEN)) {
            debugLog("The stored user id has no auth token: it is no session, and is cleared");
            clearOnLogout();
        }
        return;
    }
    // No user id: secrets found now belong to no session. They are live credentials all the same.
    if (!legacyMovePending && holdsSessionSecret()) {
        debugLog("A login stopped before it stored its user id; the secrets it stored are removed");
        clearOnLogout();
    }
}

void SDKUserDefaults::moveLegacyKeys(platform::KeyValueStore& standard) {
    if (!defaults_ || !standard.contains(KEY_UID) || defaults_->contains(KEY_UID)) return;
    // "Palvero_UID" moves last and only after every other key: its presence here ends the move, so a
    // move that could not keep everything (a secure store that failed) is taken up again next time.
    static constexpr std::array kLegacyKeys = {
        KEY_APPID,        KEY_TOKEN,           palvero_xmpp_userName, palvero_xmpp_password, palvero_xmppHost,
        palvero_xmppPort, isRegisteredForXmpp, KEY_LATEST_MESSAGE_ID, webrtc_host,           chat_host,
        KEY_JID};
    bool everyKeyMoved = true;
    for (auto key : kLegacyKeys) {
        auto value = standard.value(key);
        if (!value) continue;
        if (set(key, std::move(*value)))
            standard.remove(key);
        else
            everyKeyMoved = false;
    }
    if (!everyKeyMoved) return;
    if (auto uid = standard.value(KEY_UID); uid && set(KEY_UID, std::move(*uid))) standard.remove(KEY_UID);
}

}  // namespace palvero::detail
