// The host app's side of a call view: the surface of its own toolkit into which the calls framework
// draws the call.
#pragma once

#include "palvero/Export.hpp"

namespace palvero {

/// A place in the host app's window that holds a call view. The library hands its native handle to the
/// calls framework unchanged and tells it when the call view is to leave the host app's layout.
class PALVERO_EXPORT CallView {
  public:
    /// A surface of the host app.
    CallView() = default;
    /// Destroys the surface.
    virtual ~CallView();

    /// The toolkit's handle of the surface (a window id, a widget pointer), passed to the calls framework.
    virtual void* nativeHandle() const = 0;
    /// The call view's session ended: take it out of the host app's layout. Does nothing by default.
    virtual void removeFromSuperview();

  protected:
    /// Copies are made by subclasses only.
    CallView(const CallView&) = default;
    /// Assigned by subclasses only.
    CallView& operator=(const CallView&) = default;
};

}  // namespace palvero
