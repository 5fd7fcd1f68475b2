// The ACPI Global Lock: the lock word in the FACS is changed only with a locked
// compare-and-exchange, since the firmware changes it from SMM at any moment.
#include "firmware/global_lock.h"

#include "base/le_bytes.h"
#include "base/reg_field.h"
#include "firmware/acpi_facts.h"
#include "firmware/acpi_layout.h"
#include "firmware/acpi_tables.h"
#include "hw/phys_mapping.h"
#include "hw/port_io.h"
#include "kernel32.h"

namespace {

// The lock word in the FACS. Its counterpart on the board side, declared from the
// same tables: vboard::FirmwareLock::Word (vboard/include/vboard/firmware_lock_holder.h).
struct GlobalLockWord {
    using Pending = RegBit<uint32_t, 0>;
    using Owned = RegBit<uint32_t, 1>;
};

// PM1 registers around the PM1a event block P, as byte and word ports. Their
// counterparts on the board side: vboard::Pm1 (vboard/include/vboard/pm1.h).
constexpr uint16_t kPm1StatusLow = 0;      // P: PM1 status, low byte
constexpr uint16_t kPm1EnableLow = 2;      // P + 2: PM1 enable, low byte
constexpr uint16_t kChipsetRelease = 0x30;  // chipset register 48 bytes above P
// A 32-bit read at P: PM1 status in the low half, PM1 enable in the high half.
struct Pm1Event32 {
    using GblEn = RegBit<uint32_t, 16 + 5>;
};
struct Pm1StatusLowByte {
    using GblSts = RegBit<uint8_t, 5>;
};
struct Pm1EnableLowByte {
    using GblEn = RegBit<uint8_t, 5>;
};
struct ChipsetReleaseByte {
    using Released = RegBit<uint8_t, 7>;  // the OS gave the Global Lock back
};

constexpr uint32_t kEnablePolls = 10000;

// Learnt from the FADT on the first acquire; 0 until then.
uint32_t g_FacsAddress = 0;

bool LearnFacsAddress() {
    if (g_FacsAddress != 0) return true;
    if (!GetAcpiTable(AcpiSignature("FACP"), g_FadtBuffer, kFadtBufferSize)) return false;
    g_FacsAddress = LoadLe32(g_FadtBuffer + offsetof(AcpiFadt, firmwareCtrl));
    return g_FacsAddress != 0;
}

// The FACS mapped for one acquire or release.
struct FacsView : ScopedPhysMapping {
    bool Map() { return ScopedPhysMapping::Map(g_FacsAddress, sizeof(AcpiFacs)); }
    volatile uint32_t *Word() { return &reinterpret_cast<AcpiFacs *>(linear)->globalLock; }
};

// One locked compare-and-exchange; answers the value the word held before.
uint32_t CompareExchange(volatile uint32_t *word, uint32_t expected, uint32_t desired) {
    return __sync_val_compare_and_swap(word, expected, desired);
}

// Sets one bit of a byte register, keeping the others.
template <class Bit>
void SetPortBit(uint16_t port) {
    PortWrite8(port, Bit::With(PortRead8(port), 1));
}

}  // namespace

uint32_t WaitGlobalLockEnabled(uint32_t polls) {
    const uint16_t pm1 = GetPm1aEventBlock();
    if (pm1 == 0) return 0;  // no FADT: no lock to wait for
    if (Pm1Event32::GblEn::IsSet(PortRead32(pm1))) return 1;
    for (uint32_t reads = 0;; ++reads) {
        Sleep(1);
        if (polls != 0 && reads >= polls) return 0;
        if (Pm1Event32::GblEn::IsSet(PortRead32(pm1))) return 1;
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
        const bool busy = GlobalLockWord::Owned::IsSet(expected);
        const uint32_t desired =
            GlobalLockWord::Owned::Make(1) | GlobalLockWord::Pending::Make(busy ? 1 : 0);
        seen = CompareExchange(view.Word(), expected, desired);
        if (seen == expected && !busy) {
            taken = true;
            break;
        }
        Sleep(1);
    }
    return taken ? 1 : 0;
}

void ReleaseGlobalLock() {
    if (!LearnFacsAddress()) return;
    FacsView view;
    if (!view.Map()) return;

    uint32_t seen = *view.Word();
    for (;;) {
        const uint32_t free = GlobalLockWord::Pending::With(GlobalLockWord::Owned::With(seen, 0), 0);
        const uint32_t before = CompareExchange(view.Word(), seen, free);
        if (before == seen) break;
        seen = before;
    }
    if (GlobalLockWord::Pending::IsSet(seen)) {
        // The firmware waits for the lock: tell it that it is free.
        const uint16_t pm1 = GetPm1aEventBlock();
        if (pm1 != 0) {
            SetPortBit<Pm1EnableLowByte::GblEn>(pm1 + kPm1EnableLow);
            SetPortBit<Pm1StatusLowByte::GblSts>(pm1 + kPm1StatusLow);
            SetPortBit<ChipsetReleaseByte::Released>(pm1 + kChipsetRelease);
        }
    }
}
