// The process-wide facade values.
#include "config/FacadeValues.hpp"

namespace palvero::detail {

FacadeState& facadeState() {
    static FacadeState state;
    return state;
}

}  // namespace palvero::detail
