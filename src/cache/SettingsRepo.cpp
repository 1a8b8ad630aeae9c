// Saving and reading the settings row.
#include "cache/SettingsRepo.hpp"

#include "cache/DBManager.hpp"
#include "config/SDKUserDefaults.hpp"
#include "config/Settings.hpp"
#include "model/DebugLog.hpp"
#include "model/JsonHelpers.hpp"

namespace palvero::detail {

// Keeps the settings document as text in a single keyed row and turns it back into a Settings
// object. Saving strips the extension secrets and replaces the row; reading parses the text and
// accepts only a JSON object. getSettings then hands the document to SDKUserDefaults and to
// Settings::parse, after the cache session has ended. Cache errors are logged, and the caller gets
// an empty result instead.
std::string SettingsRepo::createTableQuery() {
    return "CREATE TABLE IF NOT EXISTS " + std::string(TABLE_SETTINGS) + " (" + std::string(SETTING_KEY) +
           " TEXT PRIMARY KEY, " + std::string(SETTING_VALUE) + " TEXT);";
}

std::string SettingsRepo::saveQuery() {
    return "INSERT OR REPLACE INTO " + std::string(TABLE_SETTINGS) + " (" + std::string(SETTING_KEY) + ", " +
           std::string(SETTING_VALUE) + ") VALUES (?, ?);";
}

std::string SettingsRepo::selectQuery() {
    // The star returns the columns in table order, key first and document second;
    // storedSettingsDocument reads the document by index 1, so the table layout must keep that
    // order.
    return "SELECT * FROM " + std::string(TABLE_SETTINGS) + " WHERE " + std::string(SETTING_KEY) + " = ?;";
}

std::string SettingsRepo::withoutExtensionSecrets(const std::string& rawData) {
    // The depth-checked parser first: only a text it accepts is parsed again, keeping key order, so
    // the stored text differs from the given one in nothing but the removed members.
    if (!parseJsonText(rawData)) return rawData;
    // With exceptions off, a failed parse gives a discarded value, which the is_object check below
    // turns away.
    nlohmann::ordered_json document = nlohmann::ordered_json::parse(rawData, nullptr, false);
    if (!document.is_object()) return rawData;
    auto extensions = document.find("extensions");
    if (extensions == document.end() || !extensions->is_array()) return rawData;
    bool removed = false;
    for (auto& record : *extensions) {
        if (!record.is_object()) continue;
        // The |= operator evaluates both erase calls, where a short-circuiting || could skip the
        // second. {"extensions":[{"id":"x","secret":"s"}]} becomes {"extensions":[{"id":"x"}]}.
        removed |= record.erase("secret") > 0;
        removed |= record.erase("appToken") > 0;
    }
    // Text that lost no member is returned as given, so its spacing survives; only changed
    // documents are written out anew in compact form.
    if (!removed) return rawData;
    return document.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

void SettingsRepo::saveSettings(const std::shared_ptr<Settings>& settings) {
    if (!settings) return;
    saveSettingsDocument(settings->rawData());
}

std::shared_ptr<Settings> SettingsRepo::getSettings() {
    // The session lives inside this call, so its lock is already released when the document comes
    // back.
    auto document = storedSettingsDocument();
    if (!document) return std::make_shared<Settings>();
    // Outside the cache lock: the stored login state and the settings reader have locks of their own.
    SDKUserDefaults().setObject(SDKUserDefaults::settings_object, *document);
    auto parsed = Settings::parse(*document);
    if (parsed.error) debugLog(parsed.error->errorCode(), parsed.error->errorDescription());
    // A parse error is logged but does not by itself discard a value; callers get a Settings
    // object in every case.
    return parsed.value ? parsed.value : std::make_shared<Settings>();
}

void SettingsRepo::saveSettingsDocument(const std::optional<std::string>& rawData) {
    if (!rawData) return;
    auto session = DBManager::shared().session();
    try {
        if (!session.openDatabase()) return;
    } catch (const DBError& error) {
        debugLog(error.debugText());
        return;
    }
    const std::string sql = saveQuery();
    debugLog(sql);
    // The fixed key makes OR REPLACE overwrite the previous document, so the table does not grow.
    // A failed write is logged by insert.
    session.insert(sql, {std::string(kSettingsRowKey), withoutExtensionSecrets(*rawData)});
}

std::optional<Json> SettingsRepo::storedSettingsDocument() {
    auto session = DBManager::shared().session();
    try {
        if (!session.openDatabase()) return std::nullopt;
    } catch (const DBError& error) {
        debugLog(error.debugText());
        return std::nullopt;
    }
    auto rows = session.query(selectQuery(), {std::string(kSettingsRowKey)});
    if (!rows) return std::nullopt;
    try {
        while (rows->step()) {
            const auto text = rows->columnText(1);
            if (!text) continue;  // a NULL document: nothing usable in this row
            std::string failure;
            auto document = parseJsonText(*text, &failure);
            if (!document) {
                debugLog(failure);
                return std::nullopt;
            }
            // Valid JSON of another kind, such as [1,2], is passed over without a log line and
            // ends in none, as the key matches at most one row.
            if (document->is_object()) return document;
        }
    } catch (const DBError& error) {
        debugLog(error.debugText());
    }
    return std::nullopt;
}

}  // namespace palvero::detail
