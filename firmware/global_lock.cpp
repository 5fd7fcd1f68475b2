// The ACPI Global Lock: the lock word in the FACS is changed only with a locked
// compare-and-exchange, since the firmware changes it from SMM at any moment.
#include "firmware/global_lock.h"

#include "firmware/acpi_facts.h"
#include "firmware/acpi_layout.h"
#include "firmware/acpi_tables.h"
#include "hw/port_io.h"
#include "kernel32.h"
#include "vandu.h"

namespace {

// PM1 registers around the PM1a event block P.
constexpr uint32_t kPm1GblEn32 = 0x00200000;  // enable bit 5, seen in a 32-bit read at P
constexpr uint16_t kPm1EnableLow = 2;        // P + 2: PM1 enable, low byte
constexpr uint8_t kGblEn = 0x20;
constexpr uint16_t kPm1StatusLow = 0;        // P: PM1 status, low byte
constexpr uint8_t kGblSts = 0x20;
constexpr uint16_t kChipsetRelease = 0x30;   // chipset register 48 bytes above P
constexpr uint8_t kChipsetReleaseBit = 0x80;

constexpr uint32_t kEnablePolls = 10000;

// Learnt from the FADT on the first acquire; 0 until then.
uint32_t g_FacsAddress = 0;

bool LearnFacsAddress() {
    if (g_FacsAddress != 0) return true;
    if (!GetAcpiTable(AcpiSignature("FACP"), g_FadtBuffer, kFadtBufferSize)) return false;
    const uint8_t *field = g_FadtBuffer + offsetof(AcpiFadt, firmwareCtrl);
    g_FacsAddress = uint32_t(field[0]) | uint32_t(field[1]) << 8 | uint32_t(field[2]) << 16 |
                    uint32_t(field[3]) << 24;
    return g_FacsAddress != 0;
}

struct FacsView {
    AcpiFacs *facs = nullptr;
    uintptr_t handle = 0;

    bool Map() {
        facs = static_cast<AcpiFacs *>(MapPhysToLin(g_FacsAddress, sizeof(AcpiFacs), &handle));
        return facs != nullptr;
    }
    void Unmap() { UnmapPhysicalMemory(handle, facs); }
    volatile uint32_t *Word() { return &facs->globalLock; }
};

// One locked compare-and-exchange; answers the value the word held before.
uint32_t CompareExchange(volatile uint32_t *word, uint32_t expected, uint32_t desired) {
    return __sync_val_compare_and_swap(word, expected, desired);
}

void SetPortBits(uint16_t port, uint8_t bits) { PortWrite8(port, PortRead8(port) | bits); }

}  // namespace

uint32_t WaitGlobalLockEnabled(uint32_t polls) {
    const uint16_t pm1 = GetPm1aEventBlock();
    if (pm1 == 0) return 0;  // no FADT: no lock to wait for
    if (PortRead32(pm1) & kPm1GblEn32) return 1;
    for (uint32_t reads = 0;; ++reads) {
        Sleep(1);
        if (polls != 0 && reads >= polls) return 0;
        if (PortRead32(pm1) & kPm1GblEn32) return 1;
    }
}

uint32_t AcquireGlobalLock(uint32_t attempts) {
    if (!WaitGlobalLockEnabled(kEnablePolls)) return 0;
    if (!LearnFacsAddress()) return 0;
    FacsView view;
    if (!view.Map()) return 0;

    bool taken = false;
    uint32_t seen = *view.Word();
    for (uint32_t attempt = 0; attempts == 0 || attempt < attempts; ++attempt) {
        const uint32_t expected = seen;
        // Owned, and Pending when somebody else owns it; nothing else is kept.
        const uint32_t desired =
            (expected & GLOBAL_LOCK_OWNED) ? GLOBAL_LOCK_OWNED | GLOBAL_LOCK_PENDING : GLOBAL_LOCK_OWNED;
        seen = CompareExchange(view.Word(), expected, desired);
        if (seen == expected && !(expected & GLOBAL_LOCK_OWNED)) {
            taken = true;
            break;
        }
        Sleep(1);
    }
    view.Unmap();
    return taken ? 1 : 0;
}

void ReleaseGlobalLock() {
    if (!LearnFacsAddress()) return;
    FacsView view;
    if (!view.Map()) return;

    uint32_t seen = *view.Word();
    for (;;) {
        const uint32_t before = CompareExchange(view.Word(), seen, seen & ~(GLOBAL_LOCK_OWNED | GLOBAL_LOCK_PENDING));
        if (before == seen) break;
        seen = before;
    }
    if (seen & GLOBAL_LOCK_PENDING) {
        // The firmware waits for the lock: tell it that it is free.
        const uint16_t pm1 = GetPm1aEventBlock();
        if (pm1 != 0) {
            SetPortBits(pm1 + kPm1EnableLow, kGblEn);
            SetPortBits(pm1 + kPm1StatusLow, kGblSts);
            SetPortBits(pm1 + kChipsetRelease, kChipsetReleaseBit);
        }
    }
    view.Unmap();
}
