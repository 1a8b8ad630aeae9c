// Fuzzes what the REST client reads from every reply body: the "data" value, the error envelope and
// the paging records of list replies.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "model/JsonHelpers.hpp"
#include "model/PagingRecords.hpp"
#include "palvero/PalveroException.hpp"

using namespace palvero;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto reply = detail::parseResponseData(bytes);
    if (reply.error) (void)reply.error->errorDescription();
    const PalveroException error = detail::exceptionFromErrorBody(bytes);
    (void)error.errorCode(), (void)error.errorDescription();
    std::string failure;
    (void)detail::decodeMeta(bytes, &failure);
    failure.clear();
    (void)detail::decodeConversationMeta(bytes, &failure);
    return 0;
}
