// The request dump: the URL, an HTTP-like request line, the fields and the body, between banners.
#include "rest/NetworkLogger.hpp"

#include "model/DebugLog.hpp"
#include "model/JsonHelpers.hpp"
#include "rest/Credentials.hpp"

namespace palvero::detail {
namespace {

// Writes an outgoing request to the debug log as readable text between two banners. dumpText can
// be used alone, since it only builds the text; log and logEnd print, and do so only while debug
// logging is on.
constexpr std::string_view kStartBanner = "\n - - - - - - - - - - OUTGOING - - - - - - - - - - \n";
constexpr std::string_view kEndBanner = "\n - - - - - - - - - -  END - - - - - - - - - - \n";

void print(std::string_view text) {
    if (!isDebugLoggingEnabled()) return;
    std::string line(text);
    line.push_back('\n');
    writeDebugText(line);
}

// Relies on the JSON library's dump(), which by default throws on a text that is not valid UTF-8.
bool isValidUtf8(const std::string& text) {
    try {
        (void)Json(text).dump();
        return true;
    } catch (const Json::exception&) {
        return false;
    }
}

// The body as the dump shows it: none when it carries a credential, "" when it is not UTF-8.
std::optional<std::string> bodyText(const platform::HttpRequest& request) {
    std::string body;
    if (!request.multipart.empty()) {
        for (const auto& part : request.multipart) {
            // One credential field suppresses the whole body, not just its own part. Parts with a
            // file name are not tested by name.
            if (!part.fileName && isCredentialMember(part.name)) return std::nullopt;
            body += part.data;
        }
    } else if (request.body) {
        body = *request.body;
        if (std::optional<Json> parsed = parseJsonText(body); parsed && containsCredentialMember(*parsed)) {
            return std::nullopt;
        }
    } else {
        return std::nullopt;
    }
    return isValidUtf8(body) ? body : std::string();
}

}  // namespace

std::string NetworkLogger::dumpText(const platform::HttpRequest& request) {
    std::string path, query, host;
    // A URL that does not parse leaves all three texts empty, and the request line then reads "GET
    // ? HTTP/1.1".
    if (auto parts = platform::parseUrl(request.url)) {
        path = platform::percentDecode(parts->path);
        query = platform::percentDecode(parts->query.value_or(""));
        host = parts->host;
    }
    std::string text = request.url + " \n\n\n";
    text += request.method + " " + path + "?" + query + " HTTP/1.1 \n\nHOST: " + host + "\n";
    for (const auto& [name, value] : request.headers) {
        if (isCredentialHeader(name)) continue;
        text += name + ": " + value + " \n";
    }
    if (request.body || !request.multipart.empty()) {
        // None adds nothing, while the "" of a body that is not UTF-8 still adds the line break
        // and space.
        if (auto body = bodyText(request)) text += "\n " + *body;
    }
    return text;
}

void NetworkLogger::log(const platform::HttpRequest& request) {
    // print() tests this too; the early return saves building the dump.
    if (!isDebugLoggingEnabled()) return;
    print(kStartBanner);
    print(dumpText(request));
    logEnd();
}

void NetworkLogger::logEnd() {
    print(kEndBanner);
}

}  // namespace palvero::detail
