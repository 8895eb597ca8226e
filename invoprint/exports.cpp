#include "invoprint.h"

extern "C" {

const char* InvoprintVersion(void) { return "0.1"; }

}  // extern "C"
