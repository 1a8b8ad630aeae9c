// The six delegate slots. Each holds its delegate weakly; readers lock it once per event and call the
// delegate with no lock held, so a delegate may call back into the library.
#pragma once

#include <memory>
#include <mutex>

#include "palvero/config/Delegates.hpp"

namespace palvero::detail {

template <class Delegate>
class DelegateSlot {
  public:
    /// The delegate, or null when none is set or the host app no longer holds it.
    std::shared_ptr<Delegate> get() const {
        std::lock_guard lock(mutex_);
        return delegate_.lock();
    }
    /// Holds `delegate` weakly; null clears the slot.
    void set(const std::shared_ptr<Delegate>& delegate) {
        std::lock_guard lock(mutex_);
        delegate_ = delegate;
    }

  private:
    mutable std::mutex mutex_;
    std::weak_ptr<Delegate> delegate_;
};

struct DelegateRegistry {
    DelegateSlot<PalveroMessageDelegate> message;
    DelegateSlot<PalveroCallDelegate> call;
    DelegateSlot<PalveroUserDelegate> user;
    DelegateSlot<PalveroGroupDelegate> group;
    DelegateSlot<PalveroConnectionDelegate> connection;
    DelegateSlot<PalveroLoginDelegate> login;

    /// Clears every slot.
    void reset();
};

/// The registry of the process.
DelegateRegistry& delegates();

}  // namespace palvero::detail
