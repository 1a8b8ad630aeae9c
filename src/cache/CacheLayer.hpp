// The cache layer's process state: the one database connection. The runtime (facade/Runtime.cpp)
// owns it and defines cacheLayer().
#pragma once

#include "cache/DBManager.hpp"

namespace palvero::detail {

struct CacheLayer {
    DBManager database;
};

/// The cache layer of the runtime.
CacheLayer& cacheLayer();

}  // namespace palvero::detail
