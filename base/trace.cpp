// The trace formatter. Every argument is a 32-bit word (a pointer for %s); the
// output goes into one module-wide buffer that every call reuses.
#include "base/trace.h"

#include "kernel32.h"

namespace {

constexpr uint32_t kMaxLineLength = kTraceBufferSize - 1;

char gLine[kTraceBufferSize];
uint32_t gLength;

// Appends one character; anything past the last usable position is dropped.
void Put(char c) {
    if (gLength < kMaxLineLength) gLine[gLength++] = c;
}

// Writes `value` in the given base (10 or 16), most significant digit first, after
// as many padding characters as `width` exceeds the digit count.
void PutNumber(uint32_t value, uint32_t base, uint32_t width, bool zeroPad) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    char digits[10];
    uint32_t count = 0;
    do {
        digits[count++] = kDigits[value % base];
        value /= base;
    } while (value != 0);
    for (uint32_t i = count; i < width; ++i) Put(zeroPad ? '0' : ' ');
    while (count > 0) Put(digits[--count]);
}

}  // namespace

const char *TraceFormatV(const char *format, va_list args) {
    if (!format) return "Null";
    gLength = 0;
    for (const char *p = format; *p; ++p) {
        const char c = *p;
        if (c == '\n') {
            Put('\r');
            Put('\n');
            continue;
        }
        if (c == '\r') continue;
        if (c != '%') {
            Put(c);
            continue;
        }

        // A conversion: leading zeros turn on padding, digits 1-9 make the width.
        bool zeroPad = false;
        uint32_t width = 0;
        while (p[1] == '0') {
            zeroPad = true;
            ++p;
        }
        while (p[1] >= '1' && p[1] <= '9') {
            // No line holds more than the buffer; a longer width pads to the cut anyway.
            if (width < kTraceBufferSize) width = width * 10 + static_cast<uint32_t>(p[1] - '0');
            ++p;
        }
        const char conversion = p[1];
        if (conversion == '\0') break;
        ++p;
        switch (conversion) {
        case 'd': {
            const uint32_t v = va_arg(args, uint32_t);
            if (v & 0x80000000u) {
                Put('-');
                PutNumber(0u - v, 10, width, zeroPad);
            } else {
                PutNumber(v, 10, width, zeroPad);
            }
            break;
        }
        case 'u':
            PutNumber(va_arg(args, uint32_t), 10, width, zeroPad);
            break;
        case 'x':
        case 'X':
            PutNumber(va_arg(args, uint32_t), 16, width, zeroPad);
            break;
        case 'c':
            Put(static_cast<char>(va_arg(args, uint32_t) & 0xFF));
            break;
        case 's': {
            const char *s = va_arg(args, const char *);
            if (s)
                while (*s) Put(*s++);
            break;
        }
        case '%':
            Put('%');
            break;
        default:
            // Unknown conversion character: dropped, no argument used.
            break;
        }
    }
    gLine[gLength] = '\0';
    return gLine;
}

const char *TraceFormat(const char *format, ...) {
    va_list args;
    va_start(args, format);
    const char *line = TraceFormatV(format, args);
    va_end(args);
    return line;
}

void Trace(const char *format, ...) {
    va_list args;
    va_start(args, format);
    const char *line = TraceFormatV(format, args);
    va_end(args);
    OutputDebugStringA(line);
}
