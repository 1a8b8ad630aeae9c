// Fuzzes the reader of the service's settings document: the strict records, the values it applies
// and the stored copy it is read back from.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "config/ConfigState.hpp"
#include "config/Settings.hpp"
#include "model/JsonHelpers.hpp"

using namespace palvero;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    detail::resetConfigState();
    // The document as it comes inside a reply's "data", and on its own.
    (void)detail::Settings::parse(detail::parseResponseData(bytes).value);
    std::optional<Json> document = detail::parseJsonText(bytes);
    (void)detail::Settings::parse(document);
    return 0;
}
