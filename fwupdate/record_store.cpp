#include "fwupdate/record_store.h"

#include "base/byte_search.h"

#include "fwupdate/phys_buffer.h"
#include "fwupdate/rom_areas.h"

namespace {

// Offset of the first "BSA_" record whose header lies inside the area, or -1.
int64_t FindBsaRecord(const uint8_t *area, uint32_t size) {
    if (size < kBsaHeaderSize) return -1;
    // (The tag's second byte at the last start lies inside the area.)
    const uint32_t end = size - kBsaHeaderSize + 1;  // the last header start, plus one
    auto next = [&](uint32_t from) { return FindBytePair(area, from, end, kBsaTag[0], kBsaTag[1]); };
    for (uint32_t i = next(0); i < end; i = next(i + 1))
        if (SameBytes(area + i, kBsaTag, sizeof kBsaTag)) return i;
    return -1;
}

}  // namespace

bool CarryOverBsaRecord(uint8_t *image, const uint8_t *flash) {
    const int index = FindRomArea("FV_US_MAIN");
    if (index < 0 || !image || !flash) return false;
    const RomArea &area = RomAreaAt(index);
    const int64_t current = FindBsaRecord(flash + area.offset, area.size);
    const int64_t incoming = FindBsaRecord(image + area.offset, area.size);
    if (current < 0 || incoming < 0) return false;
    const uint32_t length = LoadLe32(flash + area.offset + current + 4);
    if (length != LoadLe32(image + area.offset + incoming + 4)) return false;
    // A length that would run past the area copies nothing.
    const uint64_t last = uint64_t(current > incoming ? current : incoming) + kBsaHeaderSize + length;
    if (last > area.size) return false;
    CopyBytes(image + area.offset + incoming + kBsaHeaderSize,
              flash + area.offset + current + kBsaHeaderSize, length);
    return true;
}

bool MergeRecordStore(uint8_t *image, const uint8_t *flash) {
    if (!image || !flash) return false;
    uint8_t *incoming = image + kRecordStoreOffset;
    const uint8_t *current = flash + kRecordStoreOffset;
    uint32_t sicfAt = 0, sicfSize = 0;
    WalkRecordStore(incoming, [&](uint32_t at, uint32_t size) {
        if (LoadLe32(incoming + at) != kRecordTagSicf) return true;
        sicfAt = at;
        sicfSize = size;
        return false;
    });
    if (sicfSize == 0) return false;

    PhysBuffer buffer = {};
    if (!PhysBufferAllocate(buffer, kRecordStoreSize)) return false;
    if (!PhysBufferMap(buffer, kRecordStoreSize)) {
        PhysBufferRelease(buffer);
        return false;
    }
    uint8_t *merged = buffer.linear;
    FillBytes(merged, 0xFF, kRecordStoreSize);
    CopyBytes(merged, current, kRecordStoreHeader);
    // The board's records in order, as many as fit with room kept for the new "SICF".
    uint32_t end = kRecordStoreHeader;
    WalkRecordStore(current, [&](uint32_t at, uint32_t size) {
        if (LoadLe32(current + at) == kRecordTagSicf) return true;
        if (end + size + sicfSize > kRecordStoreSize) return false;
        CopyBytes(merged + end, current + at, size);
        end += size;
        return true;
    });
    CopyBytes(merged + end, incoming + sicfAt, sicfSize);
    CopyBytes(incoming, merged, kRecordStoreSize);
    PhysBufferRelease(buffer);
    return true;
}
