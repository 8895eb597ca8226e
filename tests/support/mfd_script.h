// Building .mfd fixtures from virtual-printer scripts (the format is in README.md). Any test
// binary can use it: every test executable links the virtual printer.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tools/vprinter/vprinter.h"

namespace tvtest {

// Writes the .mfd file at `path` from `script` and answers what was written, with the commands
// that the section decoder will deliver. A script error fails the calling test.
inline tv::vprinter::SimulateResult SimulateScript(const std::string& script, const std::string& path) {
  tv::vprinter::SimulateResult r = tv::vprinter::Simulate(script, path);
  if (!r.ok) ADD_FAILURE() << "virtual printer: " << r.error;
  return r;
}

// The same, answering the path (for a test that only needs the file).
inline std::string WriteMfdFromScript(const std::string& script, const std::string& path) {
  SimulateScript(script, path);
  return path;
}

}  // namespace tvtest
