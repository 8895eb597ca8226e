// The library's version text. The number is the project's (top CMakeLists.txt), handed in by the
// build as INVOPRINT_VERSION_TEXT; a build outside CMake reads "unknown".
#include "invoprint.h"

#ifndef INVOPRINT_VERSION_TEXT
#define INVOPRINT_VERSION_TEXT "unknown"
#endif

extern "C" const char* InvoprintVersion(void) { return INVOPRINT_VERSION_TEXT; }
