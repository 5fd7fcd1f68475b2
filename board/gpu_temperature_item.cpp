// "GPU Temperature": a slot the host writes and reads back; nothing else changes it.
#include "board/fan_control.h"
#include "board/fan_items.h"
#include "firmware/global_lock.h"

void C_GPU_TEMPERATURE_ITEM::GetItem(ItemStatus *status) {
    if (value_ == 0xFFFFFFFF) {
        status->status = ITEM_FAILED;
        return;
    }
    status->value = value_;
    status->status = ITEM_OK;
}

void C_GPU_TEMPERATURE_ITEM::SetItem(ItemStatus *status) {
    value_ = status->value;
    if (!AcquireGlobalLock(kFanLockAttempts)) return;
    ReleaseGlobalLock();
    status->status = ITEM_OK;
}
