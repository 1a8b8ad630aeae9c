// Sending the connection notices to the host app's connection delegate.
#include "realtime/ConnectionNotices.hpp"

#include "config/DelegateRegistry.hpp"
#include "realtime/RealtimeState.hpp"

namespace palvero::detail {

void notifyConnection(ConnectionNotice notice) {
    if (notice == ConnectionNotice::featureThrottled &&
        realtimeState().update([](RealtimeValues& v) { return std::exchange(v.throttledNoticeSent, true); }))
        return;
    // The slot is read once per notice and the delegate called with no lock held.
    const auto delegate = delegates().connection.get();
    if (!delegate) return;
    switch (notice) {
        case ConnectionNotice::connecting:
            delegate->connecting();
            break;
        case ConnectionNotice::connected:
            delegate->connected();
            break;
        case ConnectionNotice::disconnected:
            delegate->disconnected();
            break;
        case ConnectionNotice::featureThrottled:
            delegate->onfeatureThrottled();
            break;
    }
}

}  // namespace palvero::detail
