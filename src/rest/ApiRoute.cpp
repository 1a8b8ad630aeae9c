// Route texts, the extension strings and the path splicing.
#include "rest/ApiRoute.hpp"

#include <mutex>

#include "config/ServiceValues.hpp"
#include "palvero/BuildConfig.hpp"
#include "platform/HttpTransport.hpp"
#include "rest/EndPoint.hpp"
#include "rest/RestLayer.hpp"
#include "rest/StoredLogin.hpp"

namespace palvero::detail {
namespace {

// Turns a route into a base URL, a full URL or a path template, and splices ids into templates so
// that an id stays inside its own segment. url() reads hosts from the facade state, the stored
// login or the extension strings at the moment of the call, so a kept result does not follow later
// changes. apiPath() fills a template first and puts the version prefix on afterwards. The
// extension host and path share one mutex, which their getters and setters take separately for
// each access.
RestLayer::ExtensionStrings& extensionStrings() {
    return restLayer().extensionStrings;
}

// The template must bring its own leading "/", since nothing is put between the version and it.
std::string api(std::string_view pathTemplate) {
    return "/" + std::string(apiVersion) + std::string(pathTemplate);
}

}  // namespace

// Returns a copy made while the lock is held, so a later setExtensionHost cannot change the text
// under the caller. A host and a path read by two calls are not one snapshot: a setter may run in
// between.
std::string extensionHost() {
    auto& s = extensionStrings();
    std::lock_guard lock(s.mutex);
    return s.host;
}

std::string extensionPath() {
    auto& s = extensionStrings();
    std::lock_guard lock(s.mutex);
    return s.path;
}

// The argument is taken by value, so copying a caller's string happens before the lock and only
// the move happens under it.
void setExtensionHost(std::string host) {
    auto& s = extensionStrings();
    std::lock_guard lock(s.mutex);
    s.host = std::move(host);
}

void setExtensionPath(std::string path) {
    auto& s = extensionStrings();
    std::lock_guard lock(s.mutex);
    s.path = std::move(path);
}

std::string url(ApiRoute route) {
    switch (route) {
        case ApiRoute::apiBase:
            return "https://" + facadeState().read([](const FacadeValues& v) { return v.apiHost; });
        case ApiRoute::apiClientBase:
            return "https://" + facadeState().read([](const FacadeValues& v) { return v.apiClientHost; });
        case ApiRoute::pathParameter:
            return "/%@";
        case ApiRoute::extensionBase:
            return "https://" + extensionHost();
        case ApiRoute::extensionPath:
            return extensionPath();
        case ApiRoute::authTokens:
            return api("/users/%@/auth_tokens");
        case ApiRoute::me:
            return api("/me");
        case ApiRoute::conversations:
            return api("/conversations");
        case ApiRoute::messages:
            return api("/messages");
        case ApiRoute::messageThread:
            return api("/messages/%@/thread");
        case ApiRoute::settings:
            return api("/settings");
        case ApiRoute::groupMembers:
        case ApiRoute::addGroupMembers:
            return api("/groups/%@/members");
        case ApiRoute::groups:
            return api("/groups");
        case ApiRoute::users:
            return api("/users");
        case ApiRoute::userMessages:
            return api("/users/%@/messages");
        case ApiRoute::groupMessages:
            return api("/groups/%@/messages");
        case ApiRoute::groupMessagesOfUser:
            return api("/groups/%@/messages/uid=%@");
        case ApiRoute::groupOwner:
            return api("/groups/%@/owner");
        case ApiRoute::callRoomSize:
            // The placeholder sits in the host name, and the text is already a full URL, so it
            // takes neither a base nor the version prefix.
            return "https://rtc-%@." + std::string(build::kProductionDomain) + "/room-size";
        case ApiRoute::meJwt:
            return api("/me/jwt");
        case ApiRoute::onlineMembers: {
            const StoredLogin stored = StoredLogin::read();
            // Both values come from the one read above. If either is absent the route is empty
            // text, which callers must handle as "no URL".
            if (!stored.appId || !stored.chatHost) return "";
            return "https://" + *stored.appId + "." + *stored.chatHost + "/api/v1/online-members";
        }
        case ApiRoute::bannedUsers:
            return api("/groups/%@/bannedusers");
        case ApiRoute::groupMember:
        case ApiRoute::groupMemberScope:
            return api("/groups/%@/members/%@");
        case ApiRoute::bannedUser:
        case ApiRoute::unbanUser:
            return api("/groups/%@/bannedusers/%@");
        case ApiRoute::calls:
            return api("/calls");
        case ApiRoute::call:
            return api("/calls/%@");
        case ApiRoute::blockedUsers:
        case ApiRoute::unblockUsers:
            return api("/blockedusers");
        case ApiRoute::message:
            return api("/messages/%@");
        case ApiRoute::unreadCount:
            // The first placeholder touches "messages", so its value is empty or a prefix with its
            // own trailing slash, such as "users/u1/". As a text value in fillPath that slash
            // would be encoded. The last one follows "count=1" directly, so an added item needs
            // its own "&".
            return api("/%@messages?unread=1&count=1%@");
        case ApiRoute::undeliveredCount:
            return api("/%@messages?undelivered=1&count=1%@");
        case ApiRoute::unreadCountByReceiverType:
            return api("/messages?receiverType=%@&unread=1&count=1%@");
        case ApiRoute::undeliveredCountByReceiverType:
            return api("/messages?receiverType=%@&undelivered=1&count=1%@");
        case ApiRoute::metricsBase:
            return facadeState().read([](const FacadeValues& v) { return v.metricsHost; });
        case ApiRoute::ping:
            return "/ping";
    }
    // Reached only for a value outside the enumerators, since each case above returns.
    return "";
}

std::string encodePathSegment(std::string_view text) {
    // Sub-delimiters, ":" and "@" are plain characters inside a segment and stay readable.
    std::string encoded = platform::percentEncode(text, "!$&'()*+,;=:@");
    // "." and ".." would be resolved as relative segments by any URL parser on the way.
    if (encoded == ".") return "%2E";
    if (encoded == "..") return "%2E%2E";
    return encoded;
}

// Unlike the path set, this one leaves out "&", "=" and "+", so "a+b=c" becomes "a%2Bb%3Dc", while
// "/" and "?" stay plain.
std::string encodeQueryComponent(std::string_view text) {
    return platform::percentEncode(text, "!$'()*,;:@/?");
}

std::string fillPath(std::string_view pathTemplate, std::initializer_list<PathValue> values) {
    std::string out;
    out.reserve(pathTemplate.size() + 32);
    auto next = values.begin();
    std::size_t i = 0;
    while (i < pathTemplate.size()) {
        // Near the end compare() clips to what is left, so a lone final "%" is copied as text.
        // Inserted values go to `out` and are not scanned again: "/groups/%@/members/%@" with
        // "a/b" and 7 gives "/groups/a%2Fb/members/7". Surplus values are ignored.
        if (pathTemplate.compare(i, 2, "%@") == 0 && next != values.end()) {
            if (const auto* text = std::get_if<std::string_view>(&*next)) {
                out += encodePathSegment(*text);
            } else {
                out += std::to_string(std::get<std::int64_t>(*next));
            }
            ++next;
            i += 2;
        } else {
            out.push_back(pathTemplate[i++]);
        }
    }
    return out;
}

std::string apiPath(std::string_view pathTemplate, std::initializer_list<PathValue> values) {
    return api(fillPath(pathTemplate, values));
}

}  // namespace palvero::detail
