// Paged lists on the loopback chat service: users, groups, a group's members and banned members,
// blocked users and conversations, each answered page by page from items a test gives, with the
// paging record the service sends.
#pragma once

#include <string>
#include <vector>

#include "palvero/Json.hpp"
#include "support/TestService.hpp"

namespace palvero::test {

class ChatLists {
  public:
    /// Adds its routes to `rest` (the chat service's HTTPS side) as lists are served.
    explicit ChatLists(TestService& rest) : rest_(rest) {}

    /// Answers GET `path` (after the API prefix, as sent: "/users", "/groups/g1/members", ...) with
    /// page "page" (1 when none is asked for) of "per_page" items (30 when none), and a paging record
    /// naming that page; a page past the end is empty. The conversations list's record has no cursor.
    /// A request without an auth token is refused.
    void serve(const std::string& path, std::vector<Json> items);

    /// The items of `path`: a user, group or member object as the service lists them.
    static Json user(const std::string& uid);
    static Json group(const std::string& guid);
    static Json member(const std::string& uid, const std::string& scope = "participant");
    /// A conversation with the user `uid`, whose last message is a text.
    static Json conversation(const std::string& uid);
    /// `count` items made by `make` from the ids prefix1, prefix2, ...
    static std::vector<Json> items(int count, const std::string& prefix, Json (*make)(const std::string&));

    /// The list page body with the given items and current page, as serve() answers it.
    static Json page(const std::vector<Json>& items, std::int64_t currentPage, std::int64_t perPage,
                     std::int64_t total, bool withCursor = true);

  private:
    TestService& rest_;
};

}  // namespace palvero::test
