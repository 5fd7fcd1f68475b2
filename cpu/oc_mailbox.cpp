// The overclocking mailbox: wait for the run bit, write the command once, wait
// again, then take two read-backs 10 ms apart as the only guard against another
// agent using the register at the same time.
#include "cpu/oc_mailbox.h"

#include "hw/msr.h"
#include "hw/timing.h"

uint32_t OcMailboxWaitReady(uint32_t kind) {
    uint32_t busy = 1;
    uint16_t passes = 0;
    do {
        if (kind == kOcMailboxKind) {
            uint64_t reg = 0;
            MsrRead(kOcMailboxMsr, &reg);
            busy = uint32_t(OcMailboxRegister::RunBusy::Get(reg));
        }
        BusyWaitMs(1);
        ++passes;
    } while (busy && passes < kOcMailboxPasses);
    return (busy && passes == kOcMailboxPasses) ? kResultTimeout : kResultSuccess;
}

namespace {

// Steps shared by the write and the read: the command, the second wait and the two
// read-backs. Returns the first read-back in *first.
uint32_t RunCommand(uint32_t kind, uint32_t commandWord, uint32_t data, uint64_t *first) {
    if (OcMailboxWaitReady(kind) == kResultTimeout) return kResultTimeout;
    const uint32_t high = OcCommandWord::Run::With(commandWord, 1);
    uint64_t image = OcMailboxRegister::Data::Make(data);
    image = OcMailboxRegister::HighHalf::With(image, high);
    MsrWrite(kOcMailboxMsr, image);
    OcMailboxWaitReady(kind);  // a command still running shows in what is read back
    uint64_t readBack1 = 0, readBack2 = 0;
    MsrRead(kOcMailboxMsr, &readBack1);
    BusyWaitMs(kOcMailboxSettleMs);
    MsrRead(kOcMailboxMsr, &readBack2);
    const bool highChanged =
        OcMailboxRegister::HighHalf::Get(readBack1) != OcMailboxRegister::HighHalf::Get(readBack2);
    const bool lowChanged =
        OcMailboxRegister::Data::Get(readBack1) != OcMailboxRegister::Data::Get(readBack2);
    if (highChanged && lowChanged) return kResultInvalidParameter;
    *first = readBack1;
    return kResultSuccess;
}

}  // namespace

uint32_t OcMailboxWrite(uint32_t kind, uint32_t commandWord, uint32_t data, uint32_t *completion) {
    uint64_t first = 0;
    const uint32_t result = RunCommand(kind, commandWord, data, &first);
    if (result != kResultSuccess) return result;
    if (completion) *completion = uint32_t(OcMailboxRegister::Completion::Get(first));
    return kResultSuccess;
}

uint32_t OcMailboxRead(uint32_t kind, uint32_t commandWord, uint32_t *data, uint32_t *completion) {
    uint64_t first = 0;
    const uint32_t result = RunCommand(kind, commandWord, data ? *data : 0, &first);
    if (result != kResultSuccess) return result;
    if (completion) *completion = uint32_t(OcMailboxRegister::Completion::Get(first));
    if (data) *data = uint32_t(OcMailboxRegister::Data::Get(first));
    return kResultSuccess;
}
