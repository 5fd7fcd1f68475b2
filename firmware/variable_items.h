// Items backed by one field of one UEFI variable, reached through the firmware
// mailbox; the LED switch; and the item that asks for the setup screen at next boot.
#ifndef FIRMWARE_VARIABLE_ITEMS_H
#define FIRMWARE_VARIABLE_ITEMS_H

#include <stdint.h>

#include "firmware/variable_mailbox.h"
#include "items/item_model.h"

// Vendor GUIDs of the variables the items use.
constexpr EfiGuid kSetupGuid = {0xEC87D643, 0xEBA4, 0x4BB5, {0xA1, 0xE5, 0x3F, 0x3E, 0x36, 0xB2, 0x0D, 0xA9}};
constexpr EfiGuid kCpuSetupGuid = {0xB08F97FF, 0xE6E8, 0x4193, {0xA9, 0x97, 0x5E, 0x9E, 0x9B, 0x0A, 0xDB, 0x32}};
constexpr EfiGuid kPchSetupGuid = {0x4570B7F1, 0xADE8, 0x4943, {0x8D, 0xC3, 0x40, 0x64, 0x72, 0x84, 0x23, 0x84}};
constexpr EfiGuid kSaSetupGuid = {0x72C5E28C, 0x7783, 0x43A1, {0x87, 0x67, 0xFA, 0xD7, 0x3F, 0xCC, 0xAF, 0xA4}};
constexpr EfiGuid kOcmrGuid = {0xA3A3B874, 0x7636, 0x4182, {0xBA, 0x1E, 0xF5, 0x2C, 0x58, 0x44, 0x94, 0xE3}};
constexpr EfiGuid kEfiGlobalVariableGuid = {0x8BE4DF61, 0x93CA, 0x11D2, {0xAA, 0x0D, 0x00, 0xE0, 0x98, 0x03, 0x2B, 0x8C}};

// Variable names.
constexpr char16_t kSetupName[] = u"Setup";
constexpr char16_t kFanSetupName[] = u"OrvaVeerFanSetupData";
constexpr char16_t kFanFeaturesName[] = u"OrvaFanSetupFeatures";
constexpr char16_t kCpuSetupName[] = u"CpuSetup";
constexpr char16_t kPchSetupName[] = u"PchSetup";
constexpr char16_t kSaSetupName[] = u"SaSetup";
constexpr char16_t kOcmrSettingsName[] = u"VARSTORE_OCMR_SETTINGS_NAME";
constexpr char16_t kOcmrApDataName[] = u"VARSTORE_OCMR_SETTINGS_AP_DATA_NAME";
constexpr char16_t kLedDataName[] = u"SetupLedData";
constexpr char16_t kOsIndicationsName[] = u"OsIndications";

// One UEFI variable: its name and vendor GUID.
struct FirmwareVariable {
    const char16_t *name;
    const EfiGuid *vendorGuid;
};
inline constexpr FirmwareVariable kSetupVariable = {.name = kSetupName, .vendorGuid = &kSetupGuid};
inline constexpr FirmwareVariable kFanSetupVariable = {.name = kFanSetupName, .vendorGuid = &kSetupGuid};
inline constexpr FirmwareVariable kCpuSetupVariable = {.name = kCpuSetupName, .vendorGuid = &kCpuSetupGuid};
inline constexpr FirmwareVariable kPchSetupVariable = {.name = kPchSetupName, .vendorGuid = &kPchSetupGuid};
inline constexpr FirmwareVariable kSaSetupVariable = {.name = kSaSetupName, .vendorGuid = &kSaSetupGuid};
inline constexpr FirmwareVariable kOcmrSettingsVariable = {.name = kOcmrSettingsName, .vendorGuid = &kOcmrGuid};
inline constexpr FirmwareVariable kOcmrApDataVariable = {.name = kOcmrApDataName, .vendorGuid = &kOcmrGuid};
inline constexpr FirmwareVariable kLedDataVariable = {.name = kLedDataName, .vendorGuid = &kSetupGuid};

// A field of a variable: its width in bytes (the tables use 1, 2 and 4) and its byte
// offset in the variable's data. A row names one as Field<width, offset>.
struct VariableField {
    uint32_t width;
    uint32_t offset;
};
template <uint32_t Width, uint32_t Offset>
inline constexpr VariableField Field = {.width = Width, .offset = Offset};

// One field of one variable, cached as C_CACHED_ITEM does.
class C_VARIABLE_ITEM : public C_CACHED_ITEM {
public:
    using Params = VariableField;
    C_VARIABLE_ITEM(const ItemDescriptor &descriptor, const FirmwareVariable &variable,
                    const VariableField &field)
        : C_CACHED_ITEM(descriptor),
          vendorGuid_(variable.vendorGuid),
          name_(variable.name),
          offset_(field.offset),
          width_(field.width) {}
    // The field through the mailbox, cut to its width (1 and 2 bytes; others keep 32 bits).
    void ReadValue(uint32_t *out) override;
    void WriteValue(uint32_t value) override;

protected:
    const EfiGuid *vendorGuid_;
    const char16_t *name_;
    uint32_t offset_;
    uint32_t width_;
};

// A field of one fixed variable, constructed from (descriptor, field). Each variable's
// class keeps the name the tables and the firmware's documentation give it.
template <const FirmwareVariable &Variable>
class C_VARIABLE_FIELD_ITEM : public C_VARIABLE_ITEM {
public:
    C_VARIABLE_FIELD_ITEM(const ItemDescriptor &descriptor, const VariableField &field)
        : C_VARIABLE_ITEM(descriptor, Variable, field) {}
};

using C_SETUP_ITEM = C_VARIABLE_FIELD_ITEM<kSetupVariable>;
using C_FAN_SETUP_ITEM = C_VARIABLE_FIELD_ITEM<kFanSetupVariable>;
using C_CPU_SETUP_ITEM = C_VARIABLE_FIELD_ITEM<kCpuSetupVariable>;
using C_PCH_SETUP_ITEM = C_VARIABLE_FIELD_ITEM<kPchSetupVariable>;
using C_SA_SETUP_ITEM = C_VARIABLE_FIELD_ITEM<kSaSetupVariable>;
using C_OCMR_ITEM = C_VARIABLE_FIELD_ITEM<kOcmrSettingsVariable>;
using C_OCMR_AP_DATA_ITEM = C_VARIABLE_FIELD_ITEM<kOcmrApDataVariable>;

// Two switches kept in one byte of "SetupLedData": the item's own and a companion the
// item preserves. Written under the ACPI Global Lock.
class C_LED_SWITCH_ITEM : public C_VARIABLE_ITEM {
public:
    C_LED_SWITCH_ITEM(const ItemDescriptor &descriptor, const VariableField &field);
    void GetItem(ItemStatus *status) override;
    void SetItem(ItemStatus *status) override;

private:
    uint32_t state_;      // the stored byte's last known value, 0 to 3
    uint32_t companion_;  // 0 or 1
};

// Sets the UEFI request to boot into the firmware's setup screen ("OsIndications"
// bit 0). Reads answer ITEM_UNSUPPORTED.
class C_ENTER_SETUP_ITEM : public C_ITEM_BASE {
public:
    explicit C_ENTER_SETUP_ITEM(const ItemDescriptor &descriptor) : C_ITEM_BASE(descriptor) {}
    void SetItem(ItemStatus *status) override;
};

#endif
