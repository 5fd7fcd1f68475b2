// The chipset's (PCH) GPIO pads, reached through the pad-configuration registers in
// the sideband window of physical memory.
//
// A pad code is 32 bits: bits 23-16 the group index into kPchGpioGroupTable, bits 7-0
// the pad number within the group; the other bits play no part in the mapping.
// Every operation computes the pad's address afresh (with its trace line) before each
// byte access and makes each access with one page mapping.
//
// For board features wired to pads (fan sense lines, rail options):
//   PchGpioEnableOutput(pad)          the pad drives its TX state
//   PchGpioDisableOutput(pad, level)  the pad becomes an input, TX state set to `level`
//   PchGpioGetRxState(pad)            the level the pad sees (0 or 1)
//   PchGpioGetPadMode(pad)            one of the kPadMode* codes
#ifndef HW_GPIO_PAD_H
#define HW_GPIO_PAD_H

#include <stdint.h>

#include "base/reg_field.h"

constexpr uint32_t kPchSidebandBase = 0xE0000000;
constexpr uint32_t kPadConfigSize = 16;  // bytes of configuration per pad; DW0 first

struct PchPadCode {
    using Pad = RegField<uint32_t, 0, 7>;
    using Group = RegField<uint32_t, 16, 23>;
};

// Pad configuration double word 0 (the bits this module uses).
struct PadDw0 {
    using TxState = RegBit<uint32_t, 0>;
    using RxState = RegBit<uint32_t, 1>;
    using RxDisable = RegBit<uint32_t, 8>;
    using TxDisable = RegBit<uint32_t, 9>;
    using Buffers = RegField<uint32_t, 8, 9>;  // RX disable, TX disable
};
// The same bits as seen in DW0's byte 0 and byte 1.
struct PadDw0Byte0 {
    using TxState = RegBit<uint8_t, 0>;
    using RxState = RegBit<uint8_t, 1>;
};
struct PadDw0Byte1 {
    using RxDisable = RegBit<uint8_t, 0>;
    using TxDisable = RegBit<uint8_t, 1>;
};

// One row of the PCH group table, packed as the firmware's table is: the port id and
// fourteen 16-bit register offsets; only the last two are used here.
#pragma pack(push, 1)
struct PchGpioGroup {
    uint8_t portId;
    uint16_t otherRegs[12];  // the group's other register offsets, not used here
    uint16_t padConfigBase;
    uint16_t padCount;
};
#pragma pack(pop)
static_assert(sizeof(PchGpioGroup) == 29, "29-byte group record");

constexpr uint32_t kPchGpioGroups = 20;
extern const PchGpioGroup kPchGpioGroupTable[kPchGpioGroups];

// Pad modes (PchGpioGetPadMode).
constexpr uint32_t kPadModeTxRxEnabled = 0x00;  // buffers 00
constexpr uint32_t kPadModeOutput = 0x01;       // buffers 01: TX on, RX off
constexpr uint32_t kPadModeInputTx0 = 0x10;     // buffers 10, TX state 0
constexpr uint32_t kPadModeInputTx1 = 0x11;     // buffers 10, TX state 1
constexpr uint32_t kPadModeDisabled = 0x03;     // buffers 11
// Answered for a pad code the table has no group for, or when DW0 cannot be read.
constexpr uint32_t kPadModeUnknown = 0xFF;

// Physical address of the pad's DW0: 0xE0000000 | port id << 16 | (pad-configuration
// base + pad * 16, as a 16-bit sum). Traces the code, port id and offset. 0 for a pad
// code whose group index is not in the table (traced as well).
uint32_t PchGpioPadToMmioAddress(uint32_t pad);

// The operations do nothing for a pad code without an address, and leave a byte
// alone when reading it failed.
void PchGpioEnableOutput(uint32_t pad);
void PchGpioDisableOutput(uint32_t pad, uint32_t txState);
uint32_t PchGpioGetRxState(uint32_t pad);  // 0 when DW0 cannot be read
uint32_t PchGpioGetPadMode(uint32_t pad);

#endif
