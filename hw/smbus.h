// The chipset's SMBus host controller, driven through its I/O registers: discovery
// of its I/O base, one transaction at a time under the controller's in-use
// semaphore, and byte, word and block operations over it. Writes no trace.
#ifndef HW_SMBUS_H
#define HW_SMBUS_H

#include <stdint.h>

#include "base/result_codes.h"

// The controller's 16-bit I/O base; 0 until an operation has found it.
extern uint32_t SmbusIoBase;

// Operation types, numbered as the firmware's SMBus host protocol numbers them
// (quick read 0 up to block process call 11). SmbusExecute runs types 3 to 9.
enum SmbusOperation : uint32_t {
    kSmbusQuickRead = 0,
    kSmbusQuickWrite = 1,
    kSmbusReceiveByte = 2,
    kSmbusSendByte = 3,
    kSmbusReadByte = 4,
    kSmbusWriteByte = 5,
    kSmbusReadWord = 6,
    kSmbusWriteWord = 7,
    kSmbusReadBlock = 8,
    kSmbusWriteBlock = 9,
    kSmbusProcessCall = 10,
    kSmbusBlockProcessCall = 11,
};

// Results besides kResultSuccess, kResultInvalidParameter (zero length, no data
// buffer) and kResultDeviceError (no answer, an error flag, no done flag, a wait
// that ran out, a block of no bytes).
constexpr uint32_t kSmbusUnsupported = 1;            // an operation type not run here
constexpr uint32_t kSmbusNoController = 0x8000000E;  // the I/O base could not be found

// The most bytes one transaction moves, and the most one chunk of a block
// operation asks for.
constexpr uint32_t kSmbusMaxBlock = 32;
constexpr uint32_t kSmbusMaxChunk = 31;

// The base-address register of the controller read through the PCI configuration
// window, masked to its I/O base; 0 when the window cannot be mapped or the register
// reads all ones (no controller at 0:31.4).
uint16_t SmbusGetIoBase();

// Runs one operation. `ioBase` is found first when it holds 0. `length` is in/out:
// the byte count, capped at 32; block operations set it to the bytes moved (a block
// read never to more than were asked for). `data` holds at least that many bytes;
// for a send byte its first byte is the byte sent.
uint32_t SmbusExecute(uint32_t *ioBase, uint8_t address, uint8_t command, uint32_t type,
                      uint32_t pec, uint32_t *length, uint8_t *data);

// Byte and word operations on 7-bit `address`, no PEC. Reads answer 0 on failure.
uint8_t SmbusReadByte(uint8_t address, uint8_t command);
uint32_t SmbusWriteByte(uint8_t address, uint8_t command, uint8_t value);
uint16_t SmbusReadWord(uint8_t address, uint8_t command);
uint32_t SmbusWriteWord(uint8_t address, uint8_t command, uint16_t value);

// Any number of bytes in chunks of at most 31, each chunk at command `start` + the
// bytes moved so far and at that offset of the buffer. Stops at the first chunk that
// fails or moves nothing; the result is the last chunk's.
uint32_t SmbusReadBlock(uint8_t address, uint8_t start, uint32_t length, uint8_t *buffer);
uint32_t SmbusWriteBlock(uint8_t address, uint8_t start, uint32_t length, const uint8_t *data);

#endif
