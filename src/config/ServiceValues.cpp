// The process-wide facade values.
#include "config/ServiceValues.hpp"

#include "config/ConfigLayer.hpp"

namespace palvero::detail {

FacadeState& facadeState() {
    return configLayer().values;
}

}  // namespace palvero::detail
