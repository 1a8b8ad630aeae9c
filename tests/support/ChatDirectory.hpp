// The users, blocks, groups and members of the loopback chat service, with the REST answers of their
// requests and the two online counts of the chat host.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "palvero/Json.hpp"
#include "support/TestService.hpp"

namespace palvero::test {

class ChatDirectory {
  public:
    /// Creating and updating users asks for `apiKey`.
    explicit ChatDirectory(std::string apiKey) : apiKey_(std::move(apiKey)) {}

    /// The answer to a user, block, group, member or online-count request sent by the user `uid`
    /// (empty when its token names nobody), or none for a request this directory does not serve.
    /// `path` is the request's path without the API version prefix.
    std::optional<ScriptedResponse> answer(const RecordedRequest& request, const std::string& path,
                                           const std::string& uid);

    /// While on, a join is answered with the join's action message, which names the group inside
    /// its own "data"; otherwise with the group object itself.
    void setJoinAnswersWithAction(bool on);

    /// The stored user (null when the directory made none).
    Json user(const std::string& uid) const;
    /// The stored group (null when there is none).
    Json group(const std::string& guid) const;
    /// The members of a group: uid to scope.
    std::map<std::string, std::string> members(const std::string& guid) const;
    std::set<std::string> banned(const std::string& guid) const;
    /// The users `uid` has blocked.
    std::set<std::string> blockedBy(const std::string& uid) const;

  private:
    std::optional<ScriptedResponse> users(const RecordedRequest& request,
                                          const std::vector<std::string>& parts, const std::string& uid);
    std::optional<ScriptedResponse> groups(const RecordedRequest& request,
                                           const std::vector<std::string>& parts, const std::string& uid);
    ScriptedResponse members(const RecordedRequest& request, const std::string& guid,
                             const std::vector<std::string>& parts, const std::string& uid);
    ScriptedResponse bulkAdd(const std::string& guid, const Json& body);
    ScriptedResponse onlineCounts(const RecordedRequest& request);
    // The group as `uid` sees it (joined mark and scope). Call with the lock held.
    Json groupFor(const std::string& guid, const std::string& uid) const;

    const std::string apiKey_;
    mutable std::mutex mutex_;
    std::map<std::string, Json> users_;
    std::map<std::string, Json> groups_;
    std::map<std::string, std::map<std::string, std::string>> members_;
    std::map<std::string, std::set<std::string>> banned_;
    std::map<std::string, std::set<std::string>> blocked_;
    bool joinAnswersWithAction_ = false;
};

}  // namespace palvero::test
