// Registers of the chipset's SMBus host controller, as offsets from its I/O base,
// and the fields this code uses. All registers are 8-bit.
// The virtual board's counterpart: vboard/src/smbus_controller.cpp.
#ifndef HW_SMBUS_REGISTERS_H
#define HW_SMBUS_REGISTERS_H

#include <stdint.h>

#include "base/reg_field.h"

// Where the controller's I/O base lives: bus 0, device 31, function 4, register 0x20.
constexpr uint8_t kSmbusPciDevice = 31;
constexpr uint8_t kSmbusPciFunction = 4;
constexpr uint16_t kSmbusBaseRegister = 0x20;
constexpr uint16_t kSmbusBaseMask = 0xFFF0;  // drops the I/O-space indicator bits

// Register offsets from the I/O base.
constexpr uint16_t kSmbusHostStatus = 0x00;
constexpr uint16_t kSmbusHostControl = 0x02;
constexpr uint16_t kSmbusHostCommand = 0x03;
constexpr uint16_t kSmbusSlaveAddress = 0x04;  // transmit slave address
constexpr uint16_t kSmbusHostData0 = 0x05;     // also the block count
constexpr uint16_t kSmbusHostData1 = 0x06;
constexpr uint16_t kSmbusBlockData = 0x07;
constexpr uint16_t kSmbusAuxControl = 0x0D;

// Ports outside the controller that a transaction touches.
constexpr uint16_t kSmbusDelayPort = 0xED;       // a read or write costs one bus cycle
constexpr uint16_t kSmbusBlockSetupPort = 0x406;  // written before a block transfer starts
constexpr uint8_t kSmbusBlockSetupValue = 0x02;

// Host status.
struct SmbusStatus {
    using HostBusy = RegBit<uint8_t, 0>;
    using Interrupt = RegBit<uint8_t, 1>;  // transaction done
    using DeviceError = RegBit<uint8_t, 2>;
    using BusError = RegBit<uint8_t, 3>;
    using Failed = RegBit<uint8_t, 4>;
    using Alert = RegBit<uint8_t, 5>;
    using InUse = RegBit<uint8_t, 6>;  // the hardware semaphore
    using ByteDone = RegBit<uint8_t, 7>;

    static constexpr uint8_t kErrors = DeviceError::kMask | BusError::kMask | Failed::kMask;  // 0x1C
    // Any completion or error flag: what ends the wait for a transaction.
    static constexpr uint8_t kCompletion = ByteDone::kMask | kErrors | Interrupt::kMask;  // 0x9E
    // The interrupt and error flags: what ends the wait at the end of a transaction.
    static constexpr uint8_t kFinished = kErrors | Interrupt::kMask;  // 0x1E
    // Every write-one-to-clear flag but the semaphore.
    static constexpr uint8_t kClearAll = uint8_t(0xFF & ~InUse::kMask);  // 0xBF
};
static_assert(SmbusStatus::kErrors == 0x1C && SmbusStatus::kCompletion == 0x9E &&
                  SmbusStatus::kFinished == 0x1E && SmbusStatus::kClearAll == 0xBF,
              "status masks");

// Host control.
struct SmbusControl {
    using Protocol = RegField<uint8_t, 2, 4>;
    using LastByte = RegBit<uint8_t, 5>;
    using Start = RegBit<uint8_t, 6>;
    using PecEnable = RegBit<uint8_t, 7>;

    // Protocol field values, in place.
    static constexpr uint8_t kByte = Protocol::Make(1);      // 0x04: send / receive byte
    static constexpr uint8_t kByteData = Protocol::Make(2);  // 0x08
    static constexpr uint8_t kWordData = Protocol::Make(3);  // 0x0C
    static constexpr uint8_t kBlock = Protocol::Make(5);     // 0x14
};
static_assert(SmbusControl::kByte == 0x04 && SmbusControl::kByteData == 0x08 &&
                  SmbusControl::kWordData == 0x0C && SmbusControl::kBlock == 0x14,
              "protocol values");
static_assert((SmbusControl::kBlock | SmbusControl::LastByte::kMask) == 0x34, "last byte of a block");

// Transmit slave address: the 7-bit address above the read/write bit.
struct SmbusSlaveAddress {
    using Read = RegBit<uint8_t, 0>;
    using Address = RegField<uint8_t, 1, 7>;
};

// Auxiliary control.
struct SmbusAuxControl {
    using Pec = RegBit<uint8_t, 0>;  // set while a transaction with PEC runs
};

#endif
