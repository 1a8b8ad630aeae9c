// The Settings table: the service's settings document as one row, saved whenever a document arrives
// and read back at start-up.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "palvero/Json.hpp"

namespace palvero::detail {

class Settings;

class SettingsRepo {
  public:
    static constexpr std::string_view TABLE_SETTINGS = "Settings";
    static constexpr std::string_view SETTING_KEY = "Settings";
    static constexpr std::string_view SETTING_VALUE = "RawData";
    /// The key of the one row ever written.
    static constexpr std::string_view kSettingsRowKey = "pv_settings";

    /// The CREATE statement of the Settings table.
    static std::string createTableQuery();
    /// The INSERT OR REPLACE of the settings row; two placeholders.
    static std::string saveQuery();
    /// The SELECT of the settings row; one placeholder.
    static std::string selectQuery();
    /// `rawData` less the "secret" and "appToken" members of each record of its "extensions" list.
    /// A text with nothing to remove (or that is not JSON) comes back unchanged.
    static std::string withoutExtensionSecrets(const std::string& rawData);

    /// Saves the settings' document; nothing for no settings or a settings object without one.
    void saveSettings(const std::shared_ptr<Settings>& settings);
    /// The stored settings, applied again: the document is kept in the stored login state and goes
    /// through the settings reader. An empty Settings when nothing usable is stored.
    std::shared_ptr<Settings> getSettings();

    /// Stores the settings document text as the one row, less the extension secrets; nothing when
    /// `rawData` is unset. Failures are printed, never raised.
    void saveSettingsDocument(const std::optional<std::string>& rawData);
    /// The stored settings document when it is a JSON object; none when nothing usable is stored
    /// (a text that is not JSON is printed).
    std::optional<Json> storedSettingsDocument();
};

}  // namespace palvero::detail
