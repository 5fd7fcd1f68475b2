// The processor's overclocking mailbox in MSR 0x150: a command word and 32 bits of
// data go in with the run bit, the processor clears the bit when it is done and
// leaves a completion code and output data in the same register.
//
// Board counterpart: vboard/include/vboard/processor.h (ProcessorMailbox).
#ifndef CPU_OC_MAILBOX_H
#define CPU_OC_MAILBOX_H

#include <stdint.h>

#include "base/reg_field.h"
#include "base/result_codes.h"

constexpr uint32_t kOcMailboxMsr = 0x150;
// The register mailbox; the only kind there is.
constexpr uint32_t kOcMailboxKind = 2;
constexpr uint32_t kOcMailboxPasses = 1000;
constexpr uint32_t kOcMailboxSettleMs = 10;

// MSR 0x150 as a 64-bit image.
struct OcMailboxRegister {
    using Data = RegField<uint64_t, 0, 31>;
    using HighHalf = RegField<uint64_t, 32, 63>;
    using Completion = RegField<uint64_t, 32, 39>;
    using RunBusy = RegBit<uint64_t, 63>;
};

// The command word: the upper half of the image.
struct OcCommandWord {
    using Command = RegField<uint32_t, 0, 7>;
    using Param1 = RegField<uint32_t, 8, 15>;
    using Param2 = RegField<uint32_t, 16, 23>;
    using Run = RegBit<uint32_t, 31>;

    static constexpr uint32_t Make(uint32_t command, uint32_t param1, uint32_t param2) {
        return Param2::With(Param1::With(Command::Make(command), param1), param2);
    }
};

// Polls until the run/busy bit is clear: kResultSuccess, or kResultTimeout after
// 1000 passes of 1 ms.
uint32_t OcMailboxWaitReady(uint32_t kind);
// Runs a command that takes `data` and returns nothing. *completion receives the
// completion code on kResultSuccess; kResultInvalidParameter means the register
// changed in both halves between the two read-backs (another agent used it).
uint32_t OcMailboxWrite(uint32_t kind, uint32_t commandWord, uint32_t data, uint32_t *completion);
// Runs a command that returns data: *data goes in as the input data and receives
// the output data on kResultSuccess.
uint32_t OcMailboxRead(uint32_t kind, uint32_t commandWord, uint32_t *data, uint32_t *completion);

#endif
