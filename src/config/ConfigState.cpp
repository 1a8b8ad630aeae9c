// The configuration layer's reset.
#include "config/ConfigState.hpp"

#include "config/DelegateRegistry.hpp"
#include "config/ServiceValues.hpp"

namespace palvero::detail {

void resetConfigState() {
    facadeState().reset();
    delegates().reset();
}

}  // namespace palvero::detail
