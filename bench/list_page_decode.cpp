// A users-list page of 100 users with its paging record, from the reply bytes to user objects and the
// next page: the list requests' one parse for both, beside a parse for the list and another for the
// paging record.
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <string>

#include "model/JsonHelpers.hpp"
#include "model/PagingRecords.hpp"
#include "palvero/Json.hpp"
#include "palvero/model/User.hpp"
#include "requests/PageReply.hpp"

namespace {

using palvero::Json;
using palvero::User;
using namespace palvero::detail;

// Compares two ways of getting users and paging data out of one reply text. The text is built once
// before each timed loop, and both ways read the users through the same function, so the
// difference lies in how often the text is parsed. Both report users and reply bytes per second.
constexpr int kPageSize = 100;
constexpr std::int64_t kEpoch = 1'700'000'000;

// Varies status, level and last activity by user number: user-100 is "available", has level 0 and
// was last active 1700 seconds before the base time.
std::string pageBody() {
    Json users = Json::array();
    for (int n = 1; n <= kPageSize; ++n) {
        const std::string uid = "user-" + std::to_string(n);
        // Pairs that start with a string make this an object, while the two plain strings under
        // "tags" stay an array.
        users.push_back({{"uid", uid},
                         {"name", "User Number " + std::to_string(n)},
                         {"avatar", "https://cdn.example.com/avatars/" + uid + ".png"},
                         {"link", "https://example.com/profile/" + uid},
                         {"role", "default"},
                         {"status", n % 3 == 0 ? "offline" : "available"},
                         {"lastActiveAt", kEpoch - n * 17},
                         {"statusMessage", "Working from home"},
                         {"metadata", {{"team", "support"}, {"level", n % 5}}},
                         {"tags", {"beta", "staff"}},
                         {"blockedByMe", false},
                         {"hasBlockedMe", false}});
    }
    Json meta = {{"pagination",
                  {{"total", 1000}, {"count", kPageSize}, {"per_page", kPageSize}, {"current_page", 3}, {"total_pages", 10}}},
                 {"cursor", {{"affix", "append"}}}};
    return Json{{"data", users}, {"meta", meta}}.dump();
}

// Shared by both benchmarks. It passes the element's address, which has to stay valid only during
// the call.
auto readUser = [](const Json& o) { return User::userFromJSON(&o); };

void OneParse(benchmark::State& state) {
    const std::string body = pageBody();
    for (auto _ : state) {
        // Built inside the loop because its parse is part of the cost; the list and the paging
        // record are then both taken from this one reply.
        const ListReply reply(body);
        auto list = reply.dataList();
        auto page = readPage<User>(*list.value, readUser);
        auto meta = reply.pagingRecord<Meta>();
        // Makes the compiler treat the results as used, so it can't drop the decoding.
        benchmark::DoNotOptimize(page.entities.data());
        benchmark::DoNotOptimize(meta.value->meta.pagination.currentPage);
    }
    state.SetItemsProcessed(state.iterations() * kPageSize);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(body.size()));
}
BENCHMARK(OneParse);

void ParseForListAndAgainForPagingRecord(benchmark::State& state) {
    const std::string body = pageBody();
    for (auto _ : state) {
        auto data = parseResponseData(body);
        auto page = readPage<User>(*data.value, readUser);
        // Starts again from the text, as nothing of the first parse is passed on.
        auto meta = decodeMeta(body);
        benchmark::DoNotOptimize(page.entities.data());
        benchmark::DoNotOptimize(meta->meta.pagination.currentPage);
    }
    state.SetItemsProcessed(state.iterations() * kPageSize);
    // Counts the body once although it is parsed twice, so the byte rate compares whole replies
    // with OneParse.
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(body.size()));
}
BENCHMARK(ParseForListAndAgainForPagingRecord);

}  // namespace

BENCHMARK_MAIN();
