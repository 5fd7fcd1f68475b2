// The records the update carries over from the current flash into the new image: the
// "BSA_" record of "FV_US_MAIN" and the record store inside "FV_BACKUP".
#ifndef FWUPDATE_RECORD_STORE_H
#define FWUPDATE_RECORD_STORE_H

#include <stdint.h>

#include "fwupdate/bytes.h"
#include "fwupdate/image_layout.h"

// Copies the current "BSA_" payload over the image's when both exist with one length
// that stays inside the area. True when copied.
bool CarryOverBsaRecord(uint8_t *image, const uint8_t *flash);
// Replaces the image's record store by the current store's records without "SICF",
// then the image's first "SICF" record. False (image unchanged) when the image's store
// has no "SICF" record or no buffer can be had.
bool MergeRecordStore(uint8_t *image, const uint8_t *flash);

// Walks a 16 KiB store: calls `visit(offset, size)` for each whole record from offset
// 8 until the end tag or a record that would run past the store; stops early when
// `visit` returns false.
template <typename Visit>
void WalkRecordStore(const uint8_t *store, Visit visit) {
    for (uint32_t at = kRecordStoreHeader; at + kRecordHeader <= kRecordStoreSize;) {
        if (LoadLe32(store + at) == kRecordEndTag) return;
        const uint64_t size = kRecordHeader + ((uint64_t(LoadLe32(store + at + 4)) + 3) & ~uint64_t(3));
        if (at + size > kRecordStoreSize) return;  // a length past the store ends the list
        if (!visit(at, uint32_t(size))) return;
        at += uint32_t(size);
    }
}

#endif
