// The facade: the one class through which a host app uses the library.
#pragma once

#include "palvero/Enumerations.hpp"
#include "palvero/Export.hpp"
#include "palvero/Json.hpp"
#include "palvero/PalveroException.hpp"
#include "palvero/Result.hpp"

namespace palvero {

/// The library's static facade. Its enumerations are those of PalveroTypes (Palvero::ReceiverType, ...).
class PALVERO_EXPORT Palvero : public PalveroTypes {
public:
    Palvero() = delete;
};

}  // namespace palvero
