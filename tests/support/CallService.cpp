// The test service's "/calls" routes.
#include "support/CallService.hpp"

#include <atomic>
#include <memory>

#include <nlohmann/json.hpp>

#include "platform/HttpTransport.hpp"

namespace palvero::test {

// Answers the call routes of the test service with made-up call messages. A POST to the calls path
// starts a call under the next session id. A request with an id after that path gets the status
// from its own JSON body back, or a 500 when the id is in the failing set. callMessage builds both
// kinds of successful reply, with the two parties nested inside the call entity.
Json callMessage(const std::string& sid, const std::string& status, const std::string& initiator,
                 const std::string& receiverType) {
    const bool group = receiverType == "group";
    const Json receiver = group
                              ? Json{{"entityType", "group"}, {"entity", {{"guid", "g1"}, {"name", "Team"}}}}
                              : Json{{"entityType", "user"}, {"entity", {{"uid", "u2"}, {"name", "Callee"}}}};
    const Json entities{{"sender", {{"entity", {{"uid", initiator}, {"name", "Caller"}}}}},
                        {"receiver", receiver}};
    const Json entity{{"sessionid", sid},
                      {"status", status},
                      {"joinedAt", 1700000000.5},
                      {"data", {{"entities", entities}}}};
    return Json{{"id", "900"},
                {"category", "call"},
                {"type", "audio"},
                {"receiverType", receiverType},
                {"sender", initiator},
                {"receiver", group ? "g1" : "u2"},
                {"data", {{"entities", {{"on", {{"entity", entity}}}}}}}};
}

void routeCalls(TestService& service, std::set<std::string> failing) {
    static constexpr std::string_view kCalls = "/v3.0/calls";
    // Shared with the handler, which outlives this function, and atomic so that requests handled
    // at the same time get different numbers. The first call is sess-1.
    auto placed = std::make_shared<std::atomic<int>>(0);
    service.route("", "", "", [placed, failing = std::move(failing)](const RecordedRequest& r) {
        // rfind with position 0 can match only at the start, so this tests for a prefix.
        if (r.path.rfind(kCalls, 0) != 0)
            return ScriptedResponse::errorEnvelope(404, "URL_NOT_FOUND", "No such route.");
        if (r.method == "POST" && r.path == kCalls)
            return ScriptedResponse::json(
                200, Json{{"data", callMessage("sess-" + std::to_string(++*placed), "initiated")}});
        // Skips the slash as well, so /v3.0/calls/sess-1 gives sess-1.
        const std::string sid = platform::percentDecode(r.path.substr(kCalls.size() + 1));
        if (failing.count(sid))
            return ScriptedResponse::errorEnvelope(500, "ERR_CALL", "The call service failed.");
        // Parsing without exceptions turns an empty or broken body into a value that is not an
        // object, which leaves the status empty.
        const Json body = Json::parse(r.body, nullptr, false);
        const std::string status = body.is_object() ? body.value("status", "") : "";
        return ScriptedResponse::json(200, Json{{"data", callMessage(sid, status)}});
    });
}

}  // namespace palvero::test
