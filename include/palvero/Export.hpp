// Symbol visibility: the shared library exports only what is marked PALVERO_EXPORT.
#pragma once

#if defined(_WIN32)
#define PALVERO_EXPORT
#else
#define PALVERO_EXPORT __attribute__((visibility("default")))
#endif
