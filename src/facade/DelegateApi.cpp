// The facade's accessors of the host app's six delegates.
#include "config/DelegateRegistry.hpp"
#include "palvero/Palvero.hpp"

namespace palvero {

std::shared_ptr<PalveroMessageDelegate> Palvero::messagedelegate() {
    return detail::delegates().message.get();
}
void Palvero::setMessagedelegate(const std::shared_ptr<PalveroMessageDelegate>& delegate) {
    detail::delegates().message.set(delegate);
}
std::shared_ptr<PalveroCallDelegate> Palvero::calldelegate() {
    return detail::delegates().call.get();
}
void Palvero::setCalldelegate(const std::shared_ptr<PalveroCallDelegate>& delegate) {
    detail::delegates().call.set(delegate);
}
std::shared_ptr<PalveroUserDelegate> Palvero::userdelegate() {
    return detail::delegates().user.get();
}
void Palvero::setUserdelegate(const std::shared_ptr<PalveroUserDelegate>& delegate) {
    detail::delegates().user.set(delegate);
}
std::shared_ptr<PalveroGroupDelegate> Palvero::groupdelegate() {
    return detail::delegates().group.get();
}
void Palvero::setGroupdelegate(const std::shared_ptr<PalveroGroupDelegate>& delegate) {
    detail::delegates().group.set(delegate);
}
std::shared_ptr<PalveroConnectionDelegate> Palvero::connectiondelegate() {
    return detail::delegates().connection.get();
}
void Palvero::setConnectiondelegate(const std::shared_ptr<PalveroConnectionDelegate>& delegate) {
    detail::delegates().connection.set(delegate);
}
std::shared_ptr<PalveroLoginDelegate> Palvero::logindelegate() {
    return detail::delegates().login.get();
}
void Palvero::setLogindelegate(const std::shared_ptr<PalveroLoginDelegate>& delegate) {
    detail::delegates().login.set(delegate);
}

}  // namespace palvero
