// The sanitizer build's leak report for a command line that draws with fontconfig: its pattern
// cache, held for the process's life, is left out (the font caches of pango and cairo are released
// when a command returns, font_caches.h), and the report of that suppression stays out of the
// command's output, which is what its callers read. Include it in one source file of a program.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
extern "C" __attribute__((used, visibility("default"))) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}
extern "C" __attribute__((used, visibility("default"))) const char* __lsan_default_options() {
  return "print_suppressions=0";
}
#endif
