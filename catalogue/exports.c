/* The three exported entry points hosts look for. They take four 32-bit words,
 * remove them and do nothing; mainA and mainW hand theirs on to main's body. That
 * body is a local function, so the call never leaves the module even when the host
 * program has a main of its own. */
#include <stdint.h>

#include "winapi.h"

#if defined(_WIN32)
#define BRINDLE_EXPORT
#else
#define BRINDLE_EXPORT __attribute__((visibility("default")))
#endif

/* The exported name main, written as the assembler symbol so that the compiler
 * does not take the function for a program entry. 32-bit Windows objects carry a
 * leading underscore; the name is left undecorated so that the export list finds
 * it before the C runtime's own main. */
#if defined(_WIN32) && defined(__i386__)
#define MAIN_SYMBOL "_main"
#else
#define MAIN_SYMBOL "main"
#endif

static void WINAPI MainBody(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    (void)a;
    (void)b;
    (void)c;
    (void)d;
}

BRINDLE_EXPORT void WINAPI BrindleMain(uint32_t a, uint32_t b, uint32_t c, uint32_t d)
    __asm__(MAIN_SYMBOL);

BRINDLE_EXPORT void WINAPI BrindleMain(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    MainBody(a, b, c, d);
}

BRINDLE_EXPORT void WINAPI mainA(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    MainBody(a, b, c, d);
}

BRINDLE_EXPORT void WINAPI mainW(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    MainBody(a, b, c, d);
}
