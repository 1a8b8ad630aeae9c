// Sending the connection notices to the host app's connection delegate.
#include "realtime/ConnectionNotices.hpp"

namespace palvero::detail {

// The delegate registry is not part of the library yet; the notices are wired to it once it is.
void notifyConnection(ConnectionNotice) {}

}  // namespace palvero::detail
