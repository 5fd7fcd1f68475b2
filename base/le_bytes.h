// Little-endian loads and stores over byte buffers (firmware tables, records, images).
#ifndef BASE_LE_BYTES_H
#define BASE_LE_BYTES_H

#include <stdint.h>

inline uint16_t LoadLe16(const uint8_t *p) { return uint16_t(p[0] | p[1] << 8); }
inline uint32_t LoadLe32(const uint8_t *p) {
    // Each byte is widened before its shift: p[3] promoted to int and shifted by 24 could reach
    // the sign bit. Bytes 78 56 34 12 load as 0x12345678.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint64_t LoadLe64(const uint8_t *p) { return LoadLe32(p) | uint64_t(LoadLe32(p + 4)) << 32; }
inline void StoreLe16(uint8_t *p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void StoreLe32(uint8_t *p, uint32_t v) {
    StoreLe16(p, uint16_t(v));
    StoreLe16(p + 2, uint16_t(v >> 16));
}

#endif
