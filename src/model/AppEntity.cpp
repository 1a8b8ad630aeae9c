// The entity base's out-of-line destructor anchors its vtable in the library.
#include "palvero/model/AppEntity.hpp"

namespace palvero {
AppEntity::~AppEntity() = default;
}  // namespace palvero
