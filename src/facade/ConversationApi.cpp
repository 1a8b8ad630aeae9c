// The facade's conversation family: one conversation read or deleted, and the five unread-count
// questions, whose list replies are folded into JSON objects here.
#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

#include "facade/ReplyChecks.hpp"
#include "facade/SessionSteps.hpp"
#include "model/JsonHelpers.hpp"
#include "palvero/Palvero.hpp"
#include "palvero/model/Conversation.hpp"
#include "rest/ApiConnection.hpp"

namespace palvero {

namespace {

using detail::orNoop;
using ConversationType = Palvero::ConversationType;

// Only the two kinds a conversation can be with; none, and any value cast from another integer, are
// refused before a request is made.
bool isConversationKind(ConversationType type) {
    return type == ConversationType::user || type == ConversationType::group;
}

// An id that is blank once trimmed is refused like an empty one: it would be sent as an empty path
// segment ("/groups//conversation"), which the service may read as another resource.
std::optional<PalveroException> conversationArgumentError(const std::string& conversationWith,
                                                          ConversationType type) {
    if (detail::isBlankId(conversationWith))
        return PalveroException(
            "ERROR_INVALID_CONVERSATION_WITH",
            "Invalid conversationWith. Please provide a valid value for conversationWith");
    if (!isConversationKind(type))
        return PalveroException(
            "ERROR_INVALID_CONVERSATION_TYPE",
            "Invalid conversationType. Please provide a valid value for conversationWith");
    return std::nullopt;
}

PalveroException conversationNotFound(const std::string& conversationWith, ConversationType type) {
    return PalveroException("ERROR_CONVERSATION_NOT_FOUND",
                            "Conversation not found for conversationWith " + conversationWith +
                                " and conversationType " +
                                (type == ConversationType::group ? "group" : "user"));
}

// The count of an entry, when it is an integer the result can hold.
std::optional<std::int64_t> entryCount(const Json& entry) {
    auto it = entry.find("count");
    if (it == entry.end()) return std::nullopt;
    if (it->is_number_unsigned()) {
        const auto count = it->get<std::uint64_t>();
        if (count > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
        return static_cast<std::int64_t>(count);
    }
    if (it->is_number_integer()) return it->get<std::int64_t>();
    return std::nullopt;
}

bool isEntityIdKey(std::string_view key) {
    constexpr std::string_view kEntityId = "entityid";
    if (key.size() != kEntityId.size()) return false;
    for (std::size_t i = 0; i < key.size(); ++i) {
        const char c = key[i];
        const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        if (lower != kEntityId[i]) return false;
    }
    return true;
}

// id -> count over `entries`; a later entry for the same id wins. The service has spelled the id key
// in more than one letter case, so every spelling counts.
Json flatCounts(const std::vector<const Json*>& entries) {
    Json counts = Json::object();
    for (const Json* entry : entries) {
        const auto count = entryCount(*entry);
        if (!count) continue;
        for (const auto& [key, value] : entry->items())
            if (value.is_string() && isEntityIdKey(key)) counts[value.get<std::string>()] = *count;
    }
    return counts;
}

// entity type -> (id -> count), the types in the order the reply first names them.
Json groupedCounts(const Json& entries) {
    std::vector<std::string> types;
    for (const Json& entry : entries) {
        auto it = entry.find("entityType");
        if (it == entry.end() || !it->is_string()) continue;
        const auto& type = it->get_ref<const std::string&>();
        if (std::find(types.begin(), types.end(), type) == types.end()) types.push_back(type);
    }
    Json grouped = Json::object();
    for (const auto& type : types) {
        std::vector<const Json*> ofType;
        for (const Json& entry : entries) {
            auto it = entry.find("entityType");
            if (it != entry.end() && it->is_string() && it->get_ref<const std::string&>() == type)
                ofType.push_back(&entry);
        }
        grouped[type] = flatCounts(ofType);
    }
    return grouped;
}

enum class CountForm { flat, grouped };

detail::RestCompletion countsCompletion(CountForm form, const Palvero::UnreadCountCallback& onSuccess,
                                        const Palvero::OptionalErrorCallback& onError) {
    return [form, onSuccess = orNoop(onSuccess), onError = orNoop(onError)](
               std::optional<std::string> data, std::optional<PalveroException> error) {
        if (!data) {
            onError(error);
            return;
        }
        auto reply = detail::parseResponseData(*data);
        const bool listOfObjects = reply.value && reply.value->is_array() &&
                                   std::all_of(reply.value->begin(), reply.value->end(),
                                               [](const Json& e) { return e.is_object(); });
        if (!listOfObjects) {
            onError(reply.error);
            return;
        }
        if (form == CountForm::grouped) {
            onSuccess(groupedCounts(*reply.value));
            return;
        }
        std::vector<const Json*> entries;
        entries.reserve(reply.value->size());
        for (const Json& entry : *reply.value) entries.push_back(&entry);
        onSuccess(flatCounts(entries));
    };
}

}  // namespace

void Palvero::getConversation(const std::string& conversationWith, ConversationType conversationType,
                              const ConversationCallback& onSuccess, const OptionalErrorCallback& onError) {
    if (auto error = conversationArgumentError(conversationWith, conversationType)) {
        if (onError) onError(error);
        return;
    }
    detail::ApiConnection::getConversation(
        detail::trimmed(conversationWith), conversationType,
        [conversationWith, conversationType, onSuccess = orNoop(onSuccess), onError = orNoop(onError)](
            std::optional<std::string> data, std::optional<PalveroException> error) {
            if (!data) {
                onError(error);
                return;
            }
            auto reply = detail::parseResponseData(*data);
            if (!reply.value || !reply.value->is_object()) {
                onError(reply.error);
                return;
            }
            // The service answers a conversation that does not exist with an empty object.
            if (reply.value->empty()) {
                onError(conversationNotFound(conversationWith, conversationType));
                return;
            }
            auto conversation = Conversation::conversationFromJSON(reply.value);
            if (conversation.value)
                onSuccess(conversation.value);
            else
                onError(conversation.error);
        });
}

void Palvero::deleteConversation(const std::string& conversationWith, ConversationType conversationType,
                                 const TextCallback& onSuccess, const ErrorCallback& onError) {
    if (auto error = conversationArgumentError(conversationWith, conversationType)) {
        if (onError) onError(*error);
        return;
    }
    detail::ApiConnection::deleteConversation(
        detail::trimmed(conversationWith), conversationType,
        [onSuccess = orNoop(onSuccess), onError = orNoop(onError)](std::optional<std::string> data,
                                                                   std::optional<PalveroException> error) {
            if (data)
                onSuccess("Conversation deleted successfully.");
            else
                onError(error.value_or(detail::exceptionFromError("The request failed without an error.")));
        });
}

void Palvero::getUnreadMessageCountForUser(const std::string& uid, bool hideMessagesFromBlockedUsers,
                                           const UnreadCountCallback& onSuccess,
                                           const OptionalErrorCallback& onError) {
    if (detail::isBlankId(uid)) {
        if (onError) onError(PalveroException("ERROR_INVALID_UID", "Please provide a valid UID"));
        return;
    }
    detail::ApiConnection::getUnreadMessageCount(detail::trimmed(uid), std::nullopt,
                                                 hideMessagesFromBlockedUsers,
                                                 countsCompletion(CountForm::flat, onSuccess, onError));
}

void Palvero::getUnreadMessageCountForGroup(const std::string& guid, bool hideMessagesFromBlockedUsers,
                                            const UnreadCountCallback& onSuccess,
                                            const OptionalErrorCallback& onError) {
    if (detail::isBlankId(guid)) {
        if (onError) onError(PalveroException("ERROR_INVALID_GUID", "Please provide a valid GUID"));
        return;
    }
    detail::ApiConnection::getUnreadMessageCount(std::nullopt, detail::trimmed(guid),
                                                 hideMessagesFromBlockedUsers,
                                                 countsCompletion(CountForm::flat, onSuccess, onError));
}

void Palvero::getUnreadMessageCount(bool hideMessagesFromBlockedUsers, const UnreadCountCallback& onSuccess,
                                    const OptionalErrorCallback& onError) {
    detail::ApiConnection::getUnreadMessageCount(std::nullopt, std::nullopt, hideMessagesFromBlockedUsers,
                                                 countsCompletion(CountForm::grouped, onSuccess, onError));
}

void Palvero::getUnreadMessageCountForAllUsers(bool hideMessagesFromBlockedUsers,
                                               const UnreadCountCallback& onSuccess,
                                               const OptionalErrorCallback& onError) {
    detail::ApiConnection::getUnreadMessageCountByReceiverType(
        ReceiverType::user, hideMessagesFromBlockedUsers,
        countsCompletion(CountForm::flat, onSuccess, onError));
}

void Palvero::getUnreadMessageCountForAllGroups(bool hideMessagesFromBlockedUsers,
                                                const UnreadCountCallback& onSuccess,
                                                const OptionalErrorCallback& onError) {
    detail::ApiConnection::getUnreadMessageCountByReceiverType(
        ReceiverType::group, hideMessagesFromBlockedUsers,
        countsCompletion(CountForm::flat, onSuccess, onError));
}

}  // namespace palvero
