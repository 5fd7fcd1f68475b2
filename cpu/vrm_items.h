// The VRM items: load-line calibration of the core and graphics rails and the
// power-phase profile, set directly in the VRM controller on the SMBus under the
// ACPI Global Lock (the firmware drives the same controller). Each sits on a byte of
// the overclocking settings variable, read once at construction for the position
// the firmware last set; it is never written.
#ifndef CPU_VRM_ITEMS_H
#define CPU_VRM_ITEMS_H

#include <stdint.h>

#include "firmware/variable_items.h"
#include "items/item_rows.h"

// Item ids.
constexpr uint32_t kCpuLoadLineId = 0x0E080020;     // "CPU Load-line Calibration"
constexpr uint32_t kCpuPhaseControlId = 0x0E080026;  // "CPU Power Phase Control"
constexpr uint32_t kGfxLoadLineId = 0x0E08002A;      // "CPU Graphics Load-line Calibration"

class C_VRM_ITEM : public C_VARIABLE_ITEM {
public:
    // `decrement`: the stored byte is the position + 1 (a byte of 0 stays position 0).
    C_VRM_ITEM(const ItemDescriptor &descriptor, uint32_t width, uint32_t offset,
               const char16_t *name, const EfiGuid *vendorGuid, uint32_t decrement);
    void GetItem(ItemStatus *status) override;
    void SetItem(ItemStatus *status) override;

private:
    uint32_t CurrentIndex;  // the last position set or found
};

// The rows' builder: a field of "VARSTORE_OCMR_SETTINGS_NAME" (arg0 width, arg1
// offset), the stored byte one above the position.
C_ITEM_BASE *BuildVrmItem(const ItemDescriptor &descriptor, uint32_t width, uint32_t offset);

#endif
