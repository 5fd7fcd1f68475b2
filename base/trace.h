// Debugger trace output: one small formatter writing into a module-wide line buffer,
// and the helper that sends a formatted line to the debugger stream.
#ifndef BASE_TRACE_H
#define BASE_TRACE_H

#include <stdarg.h>
#include <stdint.h>

// Line buffer size: 127 characters and the terminating zero. Longer output is cut.
constexpr uint32_t kTraceBufferSize = 128;

// Formats `format` with its 32-bit arguments into the module-wide line buffer and
// returns the buffer (valid until the next call), or the constant "Null" when
// `format` is null (the buffer is then left as it was).
// Conversions: %d %u %x %X %c %s %%, with optional leading 0s (zero padding) and a
// width of digits 1-9. Hexadecimal digits are always upper case. "\n" is written as
// CR LF and a "\r" in the format is dropped.
const char *TraceFormat(const char *format, ...);
const char *TraceFormatV(const char *format, va_list args);

// Formats a line and writes it to the debugger stream.
void Trace(const char *format, ...);

#endif
