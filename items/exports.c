/* The three exported entry points hosts look for. They take four 32-bit words,
 * remove them and do nothing; mainA and mainW hand theirs to main. The body is a
 * hidden local function, so the call never leaves the module even when the host
 * program has a main of its own. */
#include <stdint.h>

#include "winapi.h"

#define BRINDLE_EXPORT __attribute__((visibility("default")))

static void WINAPI MainBody(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    (void)a;
    (void)b;
    (void)c;
    (void)d;
}

/* Exported under the name main; the C name differs so the compiler does not treat
 * it as the program entry. */
BRINDLE_EXPORT void WINAPI BrindleMain(uint32_t a, uint32_t b, uint32_t c, uint32_t d)
    __asm__("main") __attribute__((alias("MainBody")));

BRINDLE_EXPORT void WINAPI mainA(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    MainBody(a, b, c, d);
}

BRINDLE_EXPORT void WINAPI mainW(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    MainBody(a, b, c, d);
}
