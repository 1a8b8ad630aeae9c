// The REST client's common road: header maps, request building, the login and reachability gates,
// execution on the HTTPS transport and the reading of the answer into one completion.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "palvero/PalveroException.hpp"
#include "palvero/Result.hpp"
#include "platform/HttpTransport.hpp"
#include "rest/EndPoint.hpp"

namespace palvero::detail {

/// The one result of every endpoint operation: the body of a 2xx answer (possibly empty), or the
/// error. Exactly one of the two is present, and it is called exactly once.
using RestCompletion =
    std::function<void(std::optional<std::string> data, std::optional<PalveroException> error)>;

/// Whether an endpoint operation needs a stored login before anything is sent.
enum class LoginGate { required, notRequired };

class ApiConnection {
  public:
    /// The "sdk" field's value.
    static constexpr std::string_view kSdkName = "ios@3.0.2";

    /// Fills the default header map from the stored login state as it is now.
    ApiConnection();
    const HeaderMap& defaultHeaders() const noexcept { return defaultHeaders_; }

    static HeaderMap makeDefaultHeaders();
    /// "authToken" = `token`, "appId", and "resource" (made and stored when none is held).
    static HeaderMap makeTokenHeaders(const std::string& token);
    /// `key` = `value` and "appId".
    static HeaderMap makeKeyHeaders(const std::string& value, const std::string& key);
    static HeaderMap makeSessionHeaders();

    /// The URL text of the record: the base of its host kind followed by its path.
    static std::string baseURL(const EndPoint& endPoint);
    /// The request for the record, or the error when its URL cannot be formed.
    static Result<std::optional<platform::HttpRequest>> buildRequest(const EndPoint& endPoint);
    /// Sets each entry of `headers` on `request`; an absent value removes the field.
    static void applyHeaders(const HeaderMap& headers, platform::HttpRequest& request);

    /// The whole road of an endpoint operation: the login gate (when required), `makeEndPoint`, the
    /// request, the reachability gate, then the transport. Gate failures call `completion` on the
    /// caller's thread before this returns; every other result comes on the event loop.
    static void execute(LoginGate gate, const std::function<EndPoint()>& makeEndPoint,
                        RestCompletion completion);
    /// Sends a built request; `completion` runs once, on the event loop, from handleResponse.
    static void performRequest(platform::HttpRequest request, RestCompletion completion);
    /// Reads the transport's result for `request` into `completion`.
    static void handleResponse(const platform::HttpResponse& response, const platform::HttpRequest& request,
                               const RestCompletion& completion);

    /// The error a 404 answer's body gives.
    static PalveroException notFoundError(const std::string& body);

  private:
    HeaderMap defaultHeaders_;
};

}  // namespace palvero::detail
