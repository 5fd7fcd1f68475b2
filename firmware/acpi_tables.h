// ACPI table lookup: through GetSystemFirmwareTable when the system offers it, else
// by walking physical memory from the RSDP. Shared by Brindle and the update module.
#ifndef FIRMWARE_ACPI_TABLES_H
#define FIRMWARE_ACPI_TABLES_H

#include <stdint.h>

// Offset of `pattern` (a zero-terminated UTF-16 string compared against bytes) in
// data[0, length), or 0xFFFFFFFF.
uint32_t FindPattern(const uint8_t *data, uint32_t length, const char16_t *pattern);
// 0 when the first n bytes are equal, else the 1-based position of the first difference.
uint32_t CompareBytes(const void *a, const void *b, uint32_t n);
// Physical address of the first RSDT entry carrying `signature`, or 0.
uint32_t FindAcpiTable(uint32_t signature);
// 1 when the table was copied into buffer (at most size bytes), else 0.
uint32_t GetAcpiTable(uint32_t signature, void *buffer, uint32_t size);

// A table signature as the little-endian word its four characters make.
constexpr uint32_t AcpiSignature(const char (&s)[5]) {
    return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
           uint32_t(uint8_t(s[3])) << 24;
}

#endif
