// The REST routes: URL bases, path templates, the extension strings, and the splicing of ids into
// path templates.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>

namespace palvero::detail {

/// The routes by index. The endpoint operations build their paths from the same templates.
enum class ApiRoute : std::uint8_t {
    apiBase = 0,
    apiClientBase = 1,
    pathParameter = 2,
    extensionBase = 3,
    extensionPath = 4,
    authTokens = 5,
    me = 6,
    conversations = 7,
    messages = 8,
    messageThread = 9,
    settings = 10,
    groupMembers = 11,
    groups = 12,
    users = 13,
    userMessages = 14,
    groupMessages = 15,
    groupMessagesOfUser = 16,
    addGroupMembers = 17,
    groupOwner = 18,
    callRoomSize = 19,
    meJwt = 20,
    onlineMembers = 21,
    bannedUsers = 22,
    groupMember = 23,
    groupMemberScope = 24,
    bannedUser = 25,
    unbanUser = 26,
    calls = 27,
    call = 28,
    blockedUsers = 29,
    unblockUsers = 30,
    message = 31,
    unreadCount = 32,
    undeliveredCount = 33,
    unreadCountByReceiverType = 34,
    undeliveredCountByReceiverType = 35,
    metricsBase = 36,
    ping = 37,
};

/// The URL or path template of a route, read from the current hosts and stored state.
std::string url(ApiRoute route);

/// The extension service's host and the path of the current extension request ("" until set).
/// Written before every extension request, read while requests are built on other threads.
std::string extensionHost();
std::string extensionPath();
void setExtensionHost(std::string host);
void setExtensionPath(std::string path);

/// One value spliced into a path template: a text (encoded as one path segment) or a number.
using PathValue = std::variant<std::string_view, std::int64_t>;

/// Fills each "%@" of `pathTemplate`, in order, with the next value. A text is percent-encoded as
/// one path segment, so that "/", "?", "#" or a "." / ".." segment in an id cannot move the request
/// to another path; a number is written in decimal. "%@" left over with no value stays as it is.
std::string fillPath(std::string_view pathTemplate, std::initializer_list<PathValue> values);

/// "/" + the API version + `pathTemplate` filled as by fillPath.
std::string apiPath(std::string_view pathTemplate, std::initializer_list<PathValue> values = {});

/// A text encoded as one path segment (see fillPath).
std::string encodePathSegment(std::string_view text);
/// A query item's name or value encoded so that "&", "=", "+" and "#" inside it stay data.
std::string encodeQueryComponent(std::string_view text);

}  // namespace palvero::detail
