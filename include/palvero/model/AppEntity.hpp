// The common base of the entities handed to the host app.
#pragma once

#include "palvero/Export.hpp"

namespace palvero {

/// Base of User, Group, BaseMessage, Conversation and AudioDevice; tell them apart with
/// std::dynamic_pointer_cast.
class PALVERO_EXPORT AppEntity {
  public:
    AppEntity() = default;
    virtual ~AppEntity();

  protected:
    /// Copies the fields (for subclasses).
    AppEntity(const AppEntity&) = default;
    /// Copies the fields (for subclasses).
    AppEntity& operator=(const AppEntity&) = default;
};

}  // namespace palvero
