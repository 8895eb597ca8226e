// Releases the font caches at the end of the test program (see font_cleanup.inc).
#include "font_cleanup.inc"
