// Cost of turning an endpoint into a request: the default header map read from the stored login
// state, building a GET with query items and a POST with a JSON body, and composing the debug dump.
#include <benchmark/benchmark.h>

#include "config/SDKUserDefaults.hpp"
#include "config/ServiceValues.hpp"
#include "platform/KeyValueStore.hpp"
#include "platform/KeyValueStoreMemory.hpp"
#include "platform/SecureStoreMemory.hpp"
#include "rest/ApiConnection.hpp"
#include "rest/ApiRoute.hpp"
#include "rest/NetworkLogger.hpp"

namespace {

using namespace palvero;
using namespace palvero::detail;

// Measures the steps from an endpoint to a request: reading the default headers, building a GET
// and a POST, and composing the dump text. Each benchmark calls setUp first, which puts the login
// values in memory-backed stores and the host and resource id in the facade state. Its static flag
// makes later calls return at once, so the benchmarks can run alone or in any order.
void setUp() {
    static bool done = false;
    if (done) return;
    done = true;
    platform::useInMemoryKeyValueSuites();
    platform::setSecureStore(std::make_shared<platform::InMemorySecureStore>());
    SDKUserDefaults defaults;
    defaults.setString(SDKUserDefaults::KEY_UID, std::string("u1"));
    defaults.setString(SDKUserDefaults::KEY_APPID, std::string("abc"));
    defaults.setString(SDKUserDefaults::KEY_TOKEN, std::string("token-0123456789"));
    facadeState().update([](FacadeValues& v) {
        v.apiHost = "abc.api-eu.palvero.chat";
        v.resourceId = "ios-3_0_2-abcdefghijklmnopqrstuvwxyz012345-1767225600000";
    });
}

void BM_DefaultHeaders(benchmark::State& state) {
    setUp();
    // A new ApiConnection is made on each pass, so its construction is part of the time.
    for (auto _ : state) benchmark::DoNotOptimize(ApiConnection().defaultHeaders());
}
BENCHMARK(BM_DefaultHeaders);

void BM_BuildGetWithQuery(benchmark::State& state) {
    setUp();
    EndPoint e;
    e.path = apiPath("/groups/%@/members", {"group/one"});
    e.headers = ApiConnection().defaultHeaders();
    // The space and ampersand in the search text, like the slash in the group id above, have a
    // meaning of their own in a URL, so the input is not all plain characters.
    e.query = Json{{"per_page", "30"}, {"scopes", "admin,moderator"}, {"searchKey", "a b&c"}, {"page", "3"}};
    for (auto _ : state) benchmark::DoNotOptimize(ApiConnection::buildRequest(e));
}
BENCHMARK(BM_BuildGetWithQuery);

void BM_BuildPostWithBody(benchmark::State& state) {
    setUp();
    EndPoint e;
    e.httpMethod = HTTPMethod::post;
    e.hostKind = HostKind::api;
    e.path = apiPath("/messages");
    e.headers = ApiConnection().defaultHeaders();
    Json body = {{"receiver", "u2"}, {"receiverType", "user"}, {"category", "message"}, {"type", "text"}};
    body["data"] = {{"text", std::string(static_cast<std::size_t>(state.range(0)), 'x')},
                    {"metadata", {{"k", 1}}}};
    e.body = body;
    for (auto _ : state) benchmark::DoNotOptimize(ApiConnection::buildRequest(e));
    // Only the text's length is counted, not the rest of the body: 1000 iterations with the
    // argument 64 report 64000 bytes.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_BuildPostWithBody)->Arg(64)->Arg(4096)->Arg(256 * 1024);

void BM_RequestDumpText(benchmark::State& state) {
    setUp();
    EndPoint e;
    e.httpMethod = HTTPMethod::post;
    e.path = apiPath("/messages");
    e.headers = ApiConnection().defaultHeaders();
    e.body = Json{{"receiver", "u2"}, {"data", {{"text", std::string(4096, 'x')}}}};
    // The request is built once and held outside the loop, so only the dump is timed.
    const auto request = *ApiConnection::buildRequest(e).value;
    for (auto _ : state) benchmark::DoNotOptimize(NetworkLogger::dumpText(request));
}
BENCHMARK(BM_RequestDumpText);

}  // namespace

BENCHMARK_MAIN();
