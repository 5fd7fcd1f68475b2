// Board supply voltages the processor's own mailbox does not control, each also a
// field of the overclocking settings variable ("VARSTORE_OCMR_SETTINGS_NAME") that
// holds the setting for the next boot:
//   C_VRM_VOLTAGE   processor core and graphics rails, in the VRM controller (SMBus 0x20)
//   C_MISC_VOLTAGE  DRAM, processor input and PLL termination, in the board-rail
//                   regulator (SMBus 0x10)
//   C_GPIO_VOLTAGE  four small rails, nominal or raised by a PCH pad
// SMBus failures are not seen by these items but for the VRM rails' VID: a failed read
// is a value of 0, a failed write goes unnoticed. None of them takes the ACPI Global
// Lock.
#ifndef BOARD_BOARD_VOLTAGE_ITEMS_H
#define BOARD_BOARD_VOLTAGE_ITEMS_H

#include <stdint.h>

#include "firmware/variable_items.h"

// One rail of the VRM controller (SMBus 0x20).
struct VrmRailParams {
    VariableField field;        // the rail's field of the settings variable
    uint8_t mode1;              // mode register 1
    uint8_t mode2;              // mode register 2
    uint8_t vid;                // the VID register
    uint8_t offsets[4];         // the offset registers, in the order they are written
    uint8_t offsetCount;
    bool needsIntelGraphics;    // internal unless the processor graphics is Intel's
    const char *absoluteTrace;  // SetItem in absolute mode, with the VID written
    const char *offsetTrace;    // SetItem in offset mode, with the offset written
    const char *readTrace;      // GetItem, with the position read
};

// A VRM rail in absolute (VID) mode or as an offset from its VID, as the controller
// was found at construction. Reads go to the controller every time; SetItem applies at
// once and keeps nothing for the next boot. A VID that cannot be read answers
// ITEM_FAILED.
class C_VRM_VOLTAGE : public C_OCMR_ITEM {
public:
    using Params = VrmRailParams;
    C_VRM_VOLTAGE(const ItemDescriptor &descriptor, const VrmRailParams &rail);
    void GetItem(ItemStatus *status) override;
    void SetItem(ItemStatus *status) override;

private:
    const VrmRailParams &rail_;
    uint8_t indexCommand_;  // the register GetItem reads
    uint32_t zeroPosition_;
    uint8_t ModeValue1;
    uint8_t ModeValue2;
};

// A rail of the board-rail regulator.
struct RegulatorRailParams {
    VariableField field;  // the rail's field of the settings variable: position + 1
    uint8_t address8;     // the regulator's address in 8-bit form
    uint8_t command;      // the rail's register
};

// A rail of the board-rail regulator: its register holds a sign-and-magnitude count of
// steps from the zero position (bit 7: below). The variable holds the position + 1.
class C_MISC_VOLTAGE : public C_OCMR_ITEM {
public:
    using Params = RegulatorRailParams;
    C_MISC_VOLTAGE(const ItemDescriptor &descriptor, const RegulatorRailParams &rail);
    void GetItem(ItemStatus *status) override;
    void SetItem(ItemStatus *status) override;

private:
    uint8_t address8_;  // the regulator's address in 8-bit form
    uint8_t command_;
    uint32_t zeroPosition_;
};

// A rail switched by a PCH pad.
struct PadRailParams {
    VariableField field;  // the rail's field of the settings variable: position + 1
    uint32_t pad;         // the PCH pad's code
};

// A rail raised (position 1) while its PCH pad is an input with TX state 1, nominal
// (position 0) otherwise. The variable holds the position + 1.
class C_GPIO_VOLTAGE : public C_OCMR_ITEM {
public:
    using Params = PadRailParams;
    C_GPIO_VOLTAGE(const ItemDescriptor &descriptor, const PadRailParams &rail)
        : C_OCMR_ITEM(descriptor, rail.field), pad_(rail.pad) {}
    void GetItem(ItemStatus *status) override;
    void SetItem(ItemStatus *status) override;

private:
    uint32_t pad_;
};

#endif
