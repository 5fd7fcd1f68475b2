// Temperature sources of the fan curves: host-supplied temperatures ("SIO Fan
// Source"), the multi-source switch, its hidden per-fan source lists, and the
// selection that programs a header's source registers.
#include "base/trace.h"
#include "board/fan_control.h"
#include "board/fan_headers.h"
#include "board/fan_items.h"
#include "firmware/global_lock.h"
#include "hw/hw_monitor.h"
#include "hw/super_io.h"
#include "items/item_rows.h"

namespace {

constexpr uint32_t kListEnd = 0xFFFFFFFF;
// Same value as kListEnd. CountWords stops at that word, so a host list can never pass it as a
// source and select multi mode by accident.
constexpr uint32_t kMultiMode = 0xFFFFFFFF;
constexpr uint8_t kCpuFanBank = 2;
constexpr uint8_t kBank1 = 1;
constexpr uint8_t kBank8 = 8;
// More fan numbers have a list than have a header: fan 5 can store sources, but
// VeerFanMultiSourceSelection programs nothing for it.
constexpr uint32_t kFanNumbers = C_FAN_SOURCE_LIST::kSlots;  // fan numbers with a list

// Temperature source items and the code their register slot takes.
struct SourceCodeRange {
    uint32_t first;
    uint32_t last;
    uint8_t code;
};
// Both ends of a range are included. The ranges do not overlap, so their order does not affect the
// result; a new one should keep to that, as the first match wins.
constexpr SourceCodeRange kSourceCodes[] = {
    {.first = 0x06030012, .last = 0x06030012, .code = 28},  // "CPU"
    {.first = 0x06030014, .last = 0x06030014, .code = 1},   // "MotherBoard"
    {.first = 0x06030015, .last = 0x06030015, .code = 16},  // "CPU Package"
    {.first = 0x06030030, .last = 0x06030030, .code = 7},
    {.first = 0x06030038, .last = 0x06030038, .code = 3},
    {.first = 0x06030031, .last = 0x06030032, .code = kFanCodeExternal},
    {.first = 0x06030034, .last = 0x06030034, .code = kFanCodeExternal},
    {.first = 0x06030036, .last = 0x06030036, .code = kFanCodeExternal},
    {.first = 0x0603003A, .last = 0x0603003D, .code = kFanCodeExternal},
    {.first = 0x060300F3, .last = 0x060300F6, .code = kFanCodeExternal},
    {.first = 0x0406002C, .last = 0x0406002D, .code = kFanCodeExternal},  // "GPU Temperature"
};

// Words of a host list before its 0xFFFFFFFF, at most `length` / 4.
uint32_t CountWords(const ItemStatus *status) {
    const uint32_t *words = static_cast<const uint32_t *>(status->data);
    if (!words) return 0;
    // Rounds down to whole words: a length of 10 allows 2. The terminator is optional when the
    // list fills the buffer.
    const uint32_t limit = status->length / 4;
    uint32_t n = 0;
    while (n < limit && words[n] != kListEnd) ++n;
    return n;
}

C_FAN_SOURCE_LIST *SourceList(uint32_t fan) {
    // Keeps the id within 0x04070080 to 0x0407008F. The cast below is unchecked, so these ids must
    // belong to C_FAN_SOURCE_LIST items.
    if (fan >= kFanNumbers) return nullptr;
    return static_cast<C_FAN_SOURCE_LIST *>(ItemSlot(C_FAN_SOURCE_LIST::kFirstId + fan));
}

// Callers pair this with UngateFanBanks and keep both inside the Global Lock, so the bit is set
// again before the lock is released.
void GateFanBanks() { SioClearRegBits(kFanBankGateDevice, kFanBankGateReg, kFanBankGateBit); }
void UngateFanBanks() { SioSetRegBits(kFanBankGateDevice, kFanBankGateReg, kFanBankGateBit); }

}  // namespace

uint8_t FanSourceCode(uint32_t sourceId) {
    // For example, 0x0603003B falls in the range 0x0603003A to 0x0603003D and gives code 11.
    for (const SourceCodeRange &r : kSourceCodes)
        if (sourceId >= r.first && sourceId <= r.last) return r.code;
    return kFanNoCode;
}

void FanSetSourceCode(uint8_t bank, uint8_t reg, uint8_t code) {
    // The old value is read first so that With changes only the code field. The read and write are
    // separate accesses; callers hold the Global Lock across them.
    const uint8_t old = HwmReadReg(bank, reg, nullptr);
    HwmWriteReg(bank, reg, FanSourceReg::Code::With(old, code));
}

void FanSetMultiSource(uint8_t bank, uint8_t on) {
    const uint8_t old = HwmReadReg(bank, kFanMultiSourceReg, nullptr);
    HwmWriteReg(bank, kFanMultiSourceReg, FanMultiSource::On::With(old, on));
}

// Translates source ids to register codes, adapts them to the bank, then writes them with the
// multi-source bit off and turns it on last.
void VeerFanMultiSourceSelection(uint32_t source, uint32_t fan, uint32_t first, uint32_t second,
                                 uint32_t third) {
    Trace("VeerFanMultiSourceSelection, FanId = %x, Source = %x \n", fan, source);
    // A fan number past the header table has no bank to program.
    const FanHeader *h = FanHeaderOf(fan);
    if (!h) return;
    if (!AcquireGlobalLock(kFanSelectionLockAttempts)) return;
    GateFanBanks();
    const uint8_t bank = h->bank;
    const bool multi = source == kMultiMode;
    // kFanNoCode marks a slot without a source until the fill below replaces it in multi mode.
    uint8_t c1 = kFanNoCode, c2 = kFanNoCode, c3 = kFanNoCode;
    if (multi) {
        c1 = FanSourceCode(first);
        c2 = FanSourceCode(second);
        if (third != 0) c3 = FanSourceCode(third);
    } else {
        c1 = FanSourceCode(source);
    }
    // Has to run before unused slots are filled: on this bank the filler is itself 11 and would be
    // turned into 31 here.
    if (bank == kFanBankEleven) {
        if (c1 == kFanCodeExternal) c1 = kFanCodeNone;
        if (c2 == kFanCodeExternal) c2 = kFanCodeNone;
        if (c3 == kFanCodeExternal) c3 = kFanCodeNone;
    }
    if (bank != kFanInvalidBank) {
        // Multi mode is off while the source slots change, so the header does not run on a mix of
        // old and new sources.
        FanSetMultiSource(bank, 0);
        FanSetSourceCode(bank, kFanSource1Reg, c1);
        if (multi) {
            // Example on bank 1: sources 0x06030012 and 0x06030014 without a third give codes 28,
            // 1 and the filler 31.
            const uint8_t unused = bank == kFanBankEleven ? kFanCodeExternal : kFanCodeNone;
            if (c1 == kFanNoCode) c1 = unused;
            if (c2 == kFanNoCode) c2 = unused;
            if (c3 == kFanNoCode) c3 = unused;
            FanSetSourceCode(bank, kFanSource1Reg, c1);
            FanSetSourceCode(bank, kFanSource2Reg, c2);
            FanSetSourceCode(bank, kFanSource3Reg, c3);
            FanSetMultiSource(bank, 1);
        }
    }
    // Undone in reverse order, so no other lock holder finds the banks still gated.
    UngateFanBanks();
    ReleaseGlobalLock();
}

// ---- C_SIO_FAN_SOURCE_ITEM -------------------------------------------------------

void C_SIO_FAN_SOURCE_ITEM::SetItem(ItemStatus *status) {
    Trace("SW Call SetItem 0x04060022.\n");
    // The host sends pairs of fan number and temperature, so an odd word count is answered without
    // writing anything. A null buffer counts as 0 words, and the loop below never reads it.
    const uint32_t n = CountWords(status);
    if (n % 2 != 0) {
        Trace("Error: Wrong input buffer size = %d.\n", n);
        status->status = ITEM_OK;
        return;
    }
    if (!AcquireGlobalLock(kFanLockAttempts)) return;
    GateFanBanks();
    const uint32_t *words = static_cast<const uint32_t *>(status->data);
    for (uint32_t i = 0; i < n; i += 2) {
        const uint8_t fan = static_cast<uint8_t>(words[i]);
        const uint8_t temperature = static_cast<uint8_t>(words[i + 1]);
        const FanHeader *h = FanHeaderOf(fan);
        // A fan number past the header table is answered like a header without a bank.
        const uint8_t bank = h ? h->bank : kFanInvalidBank;
        Trace("Fan %d Bank = 0x%x, Temperature = %d.\n", fan, bank, temperature);
        if (bank == kCpuFanBank) {
            Trace("Warning: Skip Fan %d Bank = 0x%x (CPU Fan).\n", fan, bank);
            // Skips only this pair; later pairs are still applied.
            continue;
        }
        uint8_t reg = 0;
        if (bank == kBank1) {
            reg = kFanExternalTempBank1Reg;
        } else if (bank == kBank8) {
            reg = kFanExternalTempBank8Reg;
        } else {
            Trace("Error: Wrong Fan %d Bank = 0x%x.\n", fan, bank);
            // Leaves the loop rather than the method, so the gate and lock are still restored.
            // Earlier pairs stay applied, later ones are dropped, and the status is ITEM_OK.
            break;
        }
        // The temperature goes in before the header is switched to the external code, so the curve
        // does not start from an older value.
        HwmWriteReg(kFanExternalTempBank, reg, temperature);
        FanSetMultiSource(bank, 0);
        FanSetSourceCode(bank, kFanSource1Reg, kFanCodeExternal);
    }
    UngateFanBanks();
    ReleaseGlobalLock();
    status->status = ITEM_OK;
}

// ---- C_FAN_MULTI_SOURCE_SWITCH ---------------------------------------------------

void C_FAN_MULTI_SOURCE_SWITCH::GetItem(ItemStatus *status) {
    Trace("Group04 MultiSource Switch - GetItem 0x%x.\n", desc_.id);
    // On entry, value carries the fan number whose list is wanted.
    C_FAN_SOURCE_LIST *list = SourceList(status->value);
    uint32_t n = 1;
    // The count stays below 16, so at most 15 ids and the terminator are stored here.
    uint32_t words[C_FAN_SOURCE_LIST::kSlots + 1];
    if (list) {
        n = list->GetSourceCnt();
        for (uint32_t i = 0; i < n; ++i) words[i] = list->GetSource(i);
        words[n] = kListEnd;
    } else {
        words[0] = kListEnd;
    }
    Trace("bSourceCnt = %08X.\n", n);
    // The list and its terminator go to the host only when its buffer holds them all.
    const uint32_t stored = list ? n + 1 : 1;
    uint32_t *out = static_cast<uint32_t *>(status->data);
    // Three sources need 16 bytes including the terminator, while the length reported below is 12.
    // Without a list, only the terminator is written and the length is 4.
    if (!out || status->length / 4 < stored) {
        status->status = ITEM_FAILED;
        return;
    }
    for (uint32_t i = 0; i < stored; ++i) out[i] = words[i];
    status->length = n * 4;
    status->status = ITEM_OK;
}

// The first word is the fan number and the rest are source ids. They are stored in the fan's list
// for GetItem, then programmed into the header.
void C_FAN_MULTI_SOURCE_SWITCH::SetItem(ItemStatus *status) {
    Trace("Group04 MultiSource Switch - SetItem 0x%x.\n", desc_.id);
    const uint32_t count = CountWords(status);
    Trace("bSourceCnt = %08X.\n", count);
    if (count >= 2) {
        const uint32_t *words = static_cast<const uint32_t *>(status->data);
        const uint32_t n = count - 1;
        Trace("bSourceCnt = %08X:\n", n);
        const uint8_t fan = static_cast<uint8_t>(words[0]);
        // Fan 0 and numbers without a list are answered ITEM_OK with nothing stored or programmed.
        C_FAN_SOURCE_LIST *list = fan != 0 ? SourceList(fan) : nullptr;
        if (!list) {
            status->status = ITEM_OK;
            return;
        }
        // The count must be set first, because SetSource stores only below it.
        list->SetSourceCnt(n);
        for (uint32_t i = 0; i < n; ++i) list->SetSource(i, words[i + 1]);
        // Two or three sources select multi mode. With one source, or with four and more, only the
        // first is programmed, though the list keeps the others.
        if (count == 3 || count == 4)
            VeerFanMultiSourceSelection(kMultiMode, fan, words[1], words[2], count == 4 ? words[3] : 0);
        else
            VeerFanMultiSourceSelection(words[1], fan, 0, 0, 0);
    }
    status->status = ITEM_OK;
}

// ---- C_FAN_SOURCE_LIST -----------------------------------------------------------

C_FAN_SOURCE_LIST::C_FAN_SOURCE_LIST(const ItemDescriptor &d) : C_ITEM_BASE(d), count_(0) {
    for (uint32_t &s : sources_) s = kNoSource;
}

// Moves no data for the host; C_FAN_MULTI_SOURCE_SWITCH reaches the list through the methods
// below.
void C_FAN_SOURCE_LIST::GetItem(ItemStatus *status) { status->status = ITEM_OK; }

void C_FAN_SOURCE_LIST::SetItem(ItemStatus *status) { status->status = ITEM_OK; }

void C_FAN_SOURCE_LIST::SetSourceCnt(uint32_t count) {
    // Lowering the count does not clear the slots above it; GetSource hides them until the count
    // grows again.
    if (count < kSlots) count_ = static_cast<uint8_t>(count);
    Trace("SetSourceCnt = %08X:\t", count_);
}

void C_FAN_SOURCE_LIST::SetSource(uint32_t index, uint32_t id) {
    if (index < count_) sources_[index] = id;
    // Traced through Slot, which checks the array bound, as index may lie beyond the array.
    Trace("SetSource = %08X:\t", Slot(index));
}

uint32_t C_FAN_SOURCE_LIST::GetSourceCnt() {
    Trace("GetSourceCnt  = %08X:\t", count_);
    return count_;
}

uint32_t C_FAN_SOURCE_LIST::GetSource(uint32_t index) {
    Trace("GetSource = %08X:\t", Slot(index));
    return index < count_ ? sources_[index] : kNoSource;
}
