// The library's version text. The number is the project's (top CMakeLists.txt), handed in by the
// build as TAPEVAULT_VERSION_TEXT; a build outside CMake reads "unknown".
#include "tapevault.h"

#ifndef TAPEVAULT_VERSION_TEXT
#define TAPEVAULT_VERSION_TEXT "unknown"
#endif

extern "C" const char* TapevaultVersion(void) { return TAPEVAULT_VERSION_TEXT; }
