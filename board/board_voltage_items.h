// Board supply voltages the processor's own mailbox does not control, each also a
// field of the overclocking settings variable ("VARSTORE_OCMR_SETTINGS_NAME") that
// holds the setting for the next boot:
//   C_VRM_VOLTAGE   processor core and graphics rails, in the VRM controller (SMBus 0x20)
//   C_MISC_VOLTAGE  DRAM, processor input and PLL termination, in the board-rail
//                   regulator (SMBus 0x10)
//   C_GPIO_VOLTAGE  four small rails, nominal or raised by a PCH pad
// SMBus failures are not seen by these items: a failed read is a value of 0 and every
// call answers ITEM_OK. None of them takes the ACPI Global Lock.
#ifndef BOARD_BOARD_VOLTAGE_ITEMS_H
#define BOARD_BOARD_VOLTAGE_ITEMS_H

#include <stdint.h>

#include "firmware/variable_items.h"
#include "items/item_rows.h"

// Item ids.
constexpr uint32_t kVrmCoreVoltageId = 0x03020027;      // "Actual VRM Core Voltage"
constexpr uint32_t kVrmGraphicsVoltageId = 0x03020061;  // "CPU Graphics Voltage"
constexpr uint32_t kDramVoltageId = 0x0302001B;         // "DRAM Voltage"
constexpr uint32_t kCpu18SmallRailId = 0x03020035;      // "CPU 1.8V Small Rail"
constexpr uint32_t kPchCoreVoltageId = 0x03020037;      // "PCH Core Voltage"
constexpr uint32_t kPch105PrimaryId = 0x03020038;       // "PCH 1.05V Primary Voltage"
constexpr uint32_t kPch18PrimaryId = 0x03020039;        // "PCH 1.8V Primary Voltage"

// A VRM rail in absolute (VID) mode or as an offset from its VID, as the controller
// was found at construction. Reads go to the controller every time; SetItem applies at
// once and keeps nothing for the next boot.
class C_VRM_VOLTAGE : public C_OCMR_ITEM {
public:
    C_VRM_VOLTAGE(const ItemDescriptor &descriptor, uint32_t width, uint32_t offset,
                  uint8_t modeCommand1, uint8_t modeCommand2, uint8_t indexCommand);
    void GetItem(ItemStatus *status) override;
    void SetItem(ItemStatus *status) override;

private:
    uint8_t modeCommand1_;
    uint8_t modeCommand2_;
    uint8_t indexCommand_;  // the register GetItem reads
    uint32_t zeroPosition_;
    uint32_t id_;
    uint8_t ModeValue1;
    uint8_t ModeValue2;
};

// A rail of the board-rail regulator: its register holds a sign-and-magnitude count of
// steps from the zero position (bit 7: below). The variable holds the position + 1.
class C_MISC_VOLTAGE : public C_OCMR_ITEM {
public:
    C_MISC_VOLTAGE(const ItemDescriptor &descriptor, uint32_t width, uint32_t offset,
                   uint8_t address8, uint8_t command);
    void GetItem(ItemStatus *status) override;
    void SetItem(ItemStatus *status) override;

private:
    uint8_t address8_;  // the regulator's address in 8-bit form
    uint8_t command_;
    uint32_t zeroPosition_;
};

// A rail raised (position 1) while its PCH pad is an input with TX state 1, nominal
// (position 0) otherwise. The variable holds the position + 1.
class C_GPIO_VOLTAGE : public C_OCMR_ITEM {
public:
    C_GPIO_VOLTAGE(const ItemDescriptor &descriptor, uint32_t width, uint32_t offset)
        : C_OCMR_ITEM(descriptor, width, offset) {}
    void GetItem(ItemStatus *status) override;
    void SetItem(ItemStatus *status) override;
};

// The rows' builders: (arg0 width, arg1 offset) in the settings variable; the
// registers are the row's template arguments.
template <uint8_t ModeCommand1, uint8_t ModeCommand2, uint8_t IndexCommand>
C_ITEM_BASE *BuildVrmVoltage(const ItemDescriptor &d, uint32_t width, uint32_t offset) {
    void *p = ArenaAllocate(sizeof(C_VRM_VOLTAGE));
    return p ? new (p) C_VRM_VOLTAGE(d, width, offset, ModeCommand1, ModeCommand2, IndexCommand)
             : nullptr;
}
template <uint8_t Address8, uint8_t Command>
C_ITEM_BASE *BuildMiscVoltage(const ItemDescriptor &d, uint32_t width, uint32_t offset) {
    void *p = ArenaAllocate(sizeof(C_MISC_VOLTAGE));
    return p ? new (p) C_MISC_VOLTAGE(d, width, offset, Address8, Command) : nullptr;
}

#endif
