// The PM1a event block and the chipset's Global Lock release register at P + 0x30.
// Accesses of any width are taken apart into bytes of the register they fall in.
#include "vboard/devices/pm1.h"

#include "vboard/board_build.h"

namespace vboard {

// JSON has no hex literals, so the hex values are strings; build_pm1() passes both the strings and
// the plain numbers through to_u64().
Json pm1_defaults() {
    return Json::parse(R"({ "port": "0x1800", "status": 0, "enable": "0x0020", "chipset": 0 })");
}

namespace {

// One byte of the event block, by offset from P (0-3) or from P + 0x30 (0x30-0x33).
uint8_t read_byte(const Pm1 &p, unsigned offset) {
    // The offset must be one the block decodes: 4 to 0x2F would fall through to chipset with a
    // wrapped lane. Offset 3, for example, is lane 1 of enable, its bits 15:8.
    if (offset < Pm1::kEnableOffset) return RegByte(p.status, offset - Pm1::kStatusOffset);
    if (offset < 4) return RegByte(p.enable, offset - Pm1::kEnableOffset);
    return RegByte(p.chipset, offset - Pm1::kChipsetOffset);
}

void write_byte(Pm1 &p, unsigned offset, uint8_t value) {
    if (offset < Pm1::kEnableOffset) {
        const unsigned lane = offset - Pm1::kStatusOffset;  // write 1 to clear
        // With status 0x21, writing 0x20 leaves 0x01, and writing 0 changes nothing.
        p.status = WithRegByte(p.status, lane, uint8_t(RegByte(p.status, lane) & ~value));
    } else if (offset < 4) {
        p.enable = WithRegByte(p.enable, offset - Pm1::kEnableOffset, value);
    } else {
        p.chipset = WithRegByte(p.chipset, offset - Pm1::kChipsetOffset, value);
    }
}

// Both lambdas hold a reference to p, so it must outlive the port mapping.
PortDevice block_device(Pm1 &p, unsigned base_offset) {
    return {[&p, base_offset](uint16_t port, unsigned size) -> uint32_t {
                // Offsets count from P in both blocks, so the second block's first byte is 0x30,
                // as read_byte() and write_byte() expect.
                const unsigned first = port - p.port;
                uint32_t v = 0;
                for (unsigned i = 0; i < size; ++i) {
                    const unsigned o = first + i;
                    // Bytes past the block read 0xFF: a 4-byte read at P + 2 gives enable in the
                    // low half and 0xFFFF in the high half.
                    const bool decoded = o < base_offset + 4 && o >= base_offset;
                    v |= uint32_t(decoded ? read_byte(p, o) : 0xFF) << (8 * i);
                }
                return v;
            },
            [&p, base_offset](uint16_t port, uint32_t value, unsigned size) {
                const unsigned first = port - p.port;
                for (unsigned i = 0; i < size; ++i) {
                    const unsigned o = first + i;
                    if (o < base_offset || o >= base_offset + 4) continue;
                    const uint8_t byte = static_cast<uint8_t>(value >> (8 * i));
                    write_byte(p, o, byte);
                    // The callback runs after the register has changed and gets the raw byte
                    // written, which for status is the clear mask and not the result.
                    if (p.on_write) p.on_write(o, byte);
                }
            }};
}

}  // namespace

void build_pm1(Board &board, const Json &section) {
    Pm1 &p = board.pm1();
    // This also drops on_write, so a watcher has to be installed after the build.
    p = Pm1{};
    p.port = static_cast<uint16_t>(to_u64(section["port"]));
    p.status = static_cast<uint16_t>(to_u64(section["status"]));
    p.enable = static_cast<uint16_t>(to_u64(section["enable"]));
    p.chipset = static_cast<uint32_t>(to_u64(section["chipset"]));
    board.ports.map(p.port, 4, block_device(p, 0));
    board.ports.map(static_cast<uint16_t>(p.port + Pm1::kChipsetOffset), 4,
                    block_device(p, Pm1::kChipsetOffset));
}

}  // namespace vboard
