// The VRM items: load-line calibration of the core and graphics rails and the
// power-phase profile, set directly in the VRM controller on the SMBus under the
// ACPI Global Lock (the firmware drives the same controller). Each sits on a byte of
// the overclocking settings variable, read once at construction for the position
// the firmware last set; it is never written.
#ifndef CPU_VRM_ITEMS_H
#define CPU_VRM_ITEMS_H

#include <stdint.h>

#include "firmware/variable_items.h"

// What a VRM item sets: a load-line level, kept in one or two controller registers
// that both hold the level's byte, or the power-phase profile.
enum class VrmSetting : uint8_t { LoadLine, PhaseProfile };

struct VrmSettingParams {
    VariableField field;        // its byte of "VARSTORE_OCMR_SETTINGS_NAME": position + 1
    VrmSetting setting;
    uint8_t loadLineRegs[2];    // a load line's registers, in the order they are written
    uint8_t loadLineRegCount;
    bool needsGraphics;         // internal while the processor graphics is off
};

class C_VRM_ITEM : public C_OCMR_ITEM {
public:
    using Params = VrmSettingParams;
    C_VRM_ITEM(const ItemDescriptor &descriptor, const VrmSettingParams &params);
    void GetItem(ItemStatus *status) override;
    void SetItem(ItemStatus *status) override;

private:
    const VrmSettingParams &params_;
    uint32_t CurrentIndex;  // the last position set or found
};

#endif
