// One object of the calls library, released when the last handle to it goes.
#pragma once

#include "palvero/calls/PalverixCalls.h"

namespace palvero::platform {

/// Owns one palverix_object of a loaded calls library. Not copyable: share it through shared_ptr, so
/// that a command still on its way keeps the object alive until it has been sent.
class CallsObject {
  public:
    CallsObject(const palverix_calls_interface& table, palverix_object* object) noexcept
        : table_(&table), object_(object) {}
    ~CallsObject() { table_->release_object(object_); }
    CallsObject(const CallsObject&) = delete;
    CallsObject& operator=(const CallsObject&) = delete;

    palverix_object* get() const noexcept { return object_; }

  private:
    const palverix_calls_interface* table_;
    palverix_object* object_;
};

}  // namespace palvero::platform
