// Register and record fields declared once by bit range, read and written by name.
//
//   struct OcMailbox {                       // MSR 0x150
//       using Run = RegField<uint64_t, 63, 63>;
//       using Command = RegField<uint64_t, 32, 39>;
//   };
//   uint64_t v = OcMailbox::Run::With(0, 1);
//   if (OcMailbox::Run::Get(v)) ...
#ifndef BASE_REG_FIELD_H
#define BASE_REG_FIELD_H

#include <stdint.h>

// Bits `Low` to `High` (inclusive) of a register value of type `Word`.
template <typename Word, unsigned Low, unsigned High>
struct RegField {
    static_assert(Low <= High && High < sizeof(Word) * 8, "field inside its word");
    static constexpr unsigned kShift = Low;
    static constexpr unsigned kWidth = High - Low + 1;
    static constexpr Word kValueMask =
        kWidth == sizeof(Word) * 8 ? Word(~Word(0)) : Word((Word(1) << kWidth) - 1);
    // The field's bits in place.
    static constexpr Word kMask = Word(kValueMask << Low);

    // The field's value, shifted down.
    static constexpr Word Get(Word reg) { return Word((reg >> Low) & kValueMask); }
    // `reg` with the field replaced by `value` (cut to the field's width).
    static constexpr Word With(Word reg, Word value) {
        return Word((reg & ~kMask) | ((value & kValueMask) << Low));
    }
    // The field's value in place, the other bits 0.
    static constexpr Word Make(Word value) { return With(Word(0), value); }
    static constexpr bool IsSet(Word reg) { return (reg & kMask) != 0; }
};

// A single bit.
template <typename Word, unsigned Bit>
using RegBit = RegField<Word, Bit, Bit>;

// Byte `index` (0: the lowest) of a register value, for registers that a device takes
// apart into byte lanes.
template <typename Word>
constexpr uint8_t RegByte(Word reg, unsigned index) {
    return uint8_t(reg >> (8 * index));
}
// `reg` with byte `index` replaced by `value`.
template <typename Word>
constexpr Word WithRegByte(Word reg, unsigned index, uint8_t value) {
    return Word((reg & ~(Word(0xFF) << (8 * index))) | (Word(value) << (8 * index)));
}

#endif
