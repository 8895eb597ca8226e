// The host folder: where the library looks up every relatively named file.
#pragma once

#include <string>

namespace inv {

// The folder set by SetHostFolder, or else the folder of the running executable, always with a
// trailing "/" (one is added to a set folder that lacks it, as a folder taken from an executable's
// path always has one).
std::string HostFolder();

// The folder of the running executable (/proc/self/exe), with a trailing "/"; "./" when unknown.
std::string ExecutableFolder();

// An empty folder returns to the executable's folder.
void SetHostFolder(std::string folder);

}  // namespace inv
