// Finds and loads the calls library that a host app ships: from the path the host app gives
// (HostApp::setCallsLibraryPath), else from the PALVERO_CALLS_LIBRARY environment variable. A library
// that loads and serves this interface version stays loaded for the life of the process.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/CallsFramework.hpp"

namespace palvero::platform {

/// The environment variable consulted when the host app gives no path.
inline constexpr std::string_view kCallsLibraryVariable = "PALVERO_CALLS_LIBRARY";

/// Why no calls library is at hand.
enum class CallsLibraryProblem {
    none,              ///< loaded
    notConfigured,     ///< neither a path nor the variable names one
    notLoadable,       ///< the path is not absolute, or the file does not load
    notACallsLibrary,  ///< it loads but has no entry symbol
    wrongVersion,      ///< it does not serve this interface version (or its table is incomplete)
};

/// The outcome of a look for the calls library.
struct CallsLibraryLoad {
    /// The loaded library; null when `problem` is not none.
    std::shared_ptr<const CallsFramework> framework;
    CallsLibraryProblem problem = CallsLibraryProblem::notConfigured;
    /// What went wrong, in words, with the path (empty when loaded).
    std::string detail;
};

/// The calls library, loaded now when it is not yet. A failed look is not remembered: a later call
/// looks again, so a host app may give the path after start-up. Never called under a lock of the
/// library: loading runs the calls library's own initialisers.
CallsLibraryLoad loadCallsLibrary();

/// The calls library when one is loaded already; null otherwise. Loads nothing, so it may run where
/// no file may be read (the event loop).
std::shared_ptr<const CallsFramework> loadedCallsLibrary();

/// Forgets the loaded library, so that the next look loads again (tests only; it stays mapped).
void forgetCallsLibraryForTesting();

}  // namespace palvero::platform
