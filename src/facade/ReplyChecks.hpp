// What the user and group families share: the blank-id checks, the reading of a reply's "data"
// object, and the mark that keeps the reply of an ended session from writing into the next one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "config/SessionGate.hpp"
#include "palvero/Json.hpp"
#include "palvero/PalveroException.hpp"

namespace palvero::detail {

PalveroException blankUid();
PalveroException blankGuid();
/// "ERROR_ARRAY_IS_EMPTY" for a list of `what`.
PalveroException emptyArray(std::string_view what);

/// True when `id` holds nothing but white space and line breaks (or nothing at all).
bool isBlankId(std::string_view id);

/// A reply's "data" object, or the error that explains why there is none: the completion's error,
/// the reader's error, or (for valid JSON without an object) one of the library's own.
struct DataObject {
    std::optional<Json> object;
    std::optional<PalveroException> error;
};
DataObject readDataObject(const std::optional<std::string>& data,
                          const std::optional<PalveroException>& error);

/// The error for a reply whose value the library cannot read as `what`.
PalveroException unreadableReply(std::string_view what);

/// Which login a request was sent for: a reply may write stored state or the cache only while the
/// session of that login runs (config/SessionGate.hpp), so that a logout or another login that came
/// first keeps it out. A request sent while no user is logged in belongs to no login.
class SessionMark {
  public:
    /// The login that holds now.
    static SessionMark now();
    /// True while the login of the mark still holds.
    bool stillCurrent() const { return session_.holds(); }

  private:
    SessionTicket session_ = SessionTicket::ended();
};

}  // namespace palvero::detail
