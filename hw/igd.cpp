/*
 * Offers two separate probes of the graphics device through PCI configuration space. One infers
 * its state from two host bridge registers, the other asks the device itself for its vendor id.
 * Neither touches IgdEnabled unless the caller passes its address.
 */
#include "hw/igd.h"

#include "base/reg_field.h"
#include "base/trace.h"
#include "hw/pci_config.h"

uint8_t IgdEnabled;

namespace {
constexpr uint8_t kHostBridgeDevice = 0;
constexpr uint8_t kIgdDevice = 2;
constexpr uint16_t kGraphicsControl = 0x50;  // GGC
constexpr uint16_t kDeviceEnable = 0x54;     // DEVEN
struct GraphicsControl {
    using GraphicsDisable = RegBit<uint32_t, 1>;
};
struct DeviceEnable {
    using IgdEnable = RegBit<uint32_t, 4>;  // device 2
};
constexpr uint16_t kVendorIdRegister = 0x00;
}  // namespace

void IsIgdEnabled(uint8_t *flag) {
    uint32_t ggc = 0, deven = 0;
    const uint32_t ggcResult = PciRead32(0, kHostBridgeDevice, 0, kGraphicsControl, &ggc);
    const uint32_t devenResult = PciRead32(0, kHostBridgeDevice, 0, kDeviceEnable, &deven);
    // The check matters most for `ggc`: its preset of 0 would otherwise read as "graphics not
    // disabled". With both reads good, ggc 0 and deven 0x10 give 1.
    const bool readOk = ggcResult == kResultSuccess && devenResult == kResultSuccess;
    Trace("Reg50 = 0x%x.\n", ggc);
    Trace("Reg54 = 0x%x.\n", deven);
    if (!flag) return;
    // Registers that cannot be read say nothing about the device: take it as absent.
    *flag = (readOk && !GraphicsControl::GraphicsDisable::IsSet(ggc) &&
             DeviceEnable::IgdEnable::IsSet(deven))
                ? 1
                : 0;
}

void GetIgdVendorId(uint16_t *vendorId) {
    if (!vendorId) return;
    PciRead16(0, kIgdDevice, 0, kVendorIdRegister, vendorId);
    Trace("IGD Present = 0x%x.\n", *vendorId);
}
