// One conversation of the logged-in user, named by the other side: read and delete.
#include "rest/ApiRoute.hpp"
#include "rest/endpoints/EndpointSupport.hpp"

namespace palvero::detail {
using namespace endpoints;

namespace {

// Only the group type selects the group path; any other value falls to the user path. For "ann"
// the filled template is "/users/ann/conversation", or "/groups/ann/conversation" for a group.
std::string conversationPath(const std::string& conversationWith, PalveroTypes::ConversationType type) {
    return apiPath(
        type == PalveroTypes::ConversationType::group ? "/groups/%@/conversation" : "/users/%@/conversation",
        {conversationWith});
}

}  // namespace

void ApiConnection::getConversation(const std::string& conversationWith, PalveroTypes::ConversationType type,
                                    RestCompletion completion) {
    // The builder borrows the arguments by reference, so execute has to run it before returning.
    // The completion is moved in, as it must outlive this call.
    execute(
        LoginGate::required,
        [&] {
            return makeEndPoint(HostKind::apiClient, conversationPath(conversationWith, type),
                                HTTPMethod::get, freshDefaultHeaders());
        },
        std::move(completion));
}

// Same path as getConversation, so the verb alone decides between reading and deleting. No login
// check is asked of execute here.
void ApiConnection::deleteConversation(const std::string& conversationWith,
                                       PalveroTypes::ConversationType type, RestCompletion completion) {
    execute(
        LoginGate::notRequired,
        [&] {
            return makeEndPoint(HostKind::apiClient, conversationPath(conversationWith, type),
                                HTTPMethod::delete_, freshDefaultHeaders());
        },
        std::move(completion));
}

}  // namespace palvero::detail
