// The debug dump of each sent REST request, printed when its answer arrives.
#pragma once

#include <string>

#include "platform/HttpTransport.hpp"

namespace palvero::detail {

class NetworkLogger {
  public:
    /// Prints the request between the banners when debug printing is on; credentials are left out.
    static void log(const platform::HttpRequest& request);
    /// Prints the end banner when debug printing is on.
    static void logEnd();
    /// The dump text of `request` (what log prints between the banners).
    static std::string dumpText(const platform::HttpRequest& request);
};

}  // namespace palvero::detail
