// Records shared with the firmware's flash and secure-flash SMI handlers. Packed,
// little-endian, the same layout in both widths (32-bit physical addresses). The board
// decodes them with its own declarations (WxtbDescriptor, FunctionBlock, LoadRequest,
// VerifyRequest in vboard/src/flash_firmware.cpp), kept apart on purpose.
#ifndef FWUPDATE_FIRMWARE_RECORDS_H
#define FWUPDATE_FIRMWARE_RECORDS_H

#include <stddef.h>
#include <stdint.h>

#pragma pack(push, 1)

// Published by the firmware under the DSDT name "WXTB".
struct SecureFlashDescriptor {
    uint8_t Reserved[8];
    uint32_t FlashDataBuffer;     // 128 KiB
    uint32_t FlashFunctionBlock;  // 17 bytes
    uint32_t InformationBuffer;   // 512 bytes
    uint32_t LoadRequest;         // 256 bytes
    uint32_t LoadData;            // 64 KiB
    uint32_t VerifyRequest;       // 256 bytes
};

// Flash function interface (SMI 0x20-0x24).
struct FlashFunctionBlock {
    uint32_t BufferAddressLow;
    uint32_t BufferAddressHigh;  // 0, or kFlashMarkedWrite
    uint32_t FlashOffset;
    uint32_t Length;
    uint8_t Status;  // firmware: 0 success
};

// Secure-flash load (SMI 0x1D): one chunk of the capsule.
struct SecureLoadRequest {
    uint32_t BufferAddressLow;
    uint32_t BufferAddressHigh;
    uint32_t FlashOffset;  // offset into the capsule
    uint32_t Length;
    uint8_t Status;  // module: 1 before the request; firmware: 0 accepted
};

// Secure-flash verification (SMI 0x1F).
struct SecureVerifyRequest {
    uint8_t Mode;  // kVerifyMode*
    uint32_t Operation;  // kVerifyOperation
    uint8_t Reserved1[16];
    uint32_t CapsuleSize;
    uint8_t Reserved2[4];
    uint8_t Status;  // firmware: 0 accepted
    uint8_t Reserved3[4];
};

#pragma pack(pop)

static_assert(sizeof(SecureFlashDescriptor) == 32, "descriptor is 32 bytes");
static_assert(offsetof(SecureFlashDescriptor, FlashDataBuffer) == 8, "layout");
static_assert(offsetof(SecureFlashDescriptor, FlashFunctionBlock) == 12, "layout");
static_assert(offsetof(SecureFlashDescriptor, InformationBuffer) == 16, "layout");
static_assert(offsetof(SecureFlashDescriptor, LoadRequest) == 20, "layout");
static_assert(offsetof(SecureFlashDescriptor, LoadData) == 24, "layout");
static_assert(offsetof(SecureFlashDescriptor, VerifyRequest) == 28, "layout");

static_assert(sizeof(FlashFunctionBlock) == 17, "function block is 17 bytes");
static_assert(offsetof(FlashFunctionBlock, BufferAddressHigh) == 4, "layout");
static_assert(offsetof(FlashFunctionBlock, FlashOffset) == 8, "layout");
static_assert(offsetof(FlashFunctionBlock, Length) == 12, "layout");
static_assert(offsetof(FlashFunctionBlock, Status) == 16, "layout");

static_assert(sizeof(SecureLoadRequest) == 17, "load request is 17 bytes");
static_assert(offsetof(SecureLoadRequest, FlashOffset) == 8, "layout");
static_assert(offsetof(SecureLoadRequest, Length) == 12, "layout");
static_assert(offsetof(SecureLoadRequest, Status) == 16, "layout");

static_assert(sizeof(SecureVerifyRequest) == 34, "verify request is 34 bytes");
static_assert(offsetof(SecureVerifyRequest, Operation) == 1, "layout");
static_assert(offsetof(SecureVerifyRequest, CapsuleSize) == 21, "layout");
static_assert(offsetof(SecureVerifyRequest, Status) == 29, "layout");

// SMI command values on port 0xB2.
constexpr uint16_t kSmiCommandPort = 0xB2;
constexpr uint8_t kSmiSecureLoad = 0x1D;
constexpr uint8_t kSmiSecureInfo = 0x1E;
constexpr uint8_t kSmiSecureVerify = 0x1F;
constexpr uint8_t kSmiFlashEnable = 0x20;
constexpr uint8_t kSmiFlashRead = 0x21;
constexpr uint8_t kSmiFlashErase = 0x22;
constexpr uint8_t kSmiFlashWrite = 0x23;
constexpr uint8_t kSmiFlashDisable = 0x24;

// Buffer sizes.
constexpr uint32_t kFlashDataBufferSize = 0x20000;
constexpr uint32_t kFlashFunctionBlockSize = sizeof(FlashFunctionBlock);
constexpr uint32_t kSecureInfoBufferSize = 512;
constexpr uint32_t kSecureInfoClearSize = 0x103;
constexpr uint32_t kSecureLoadRequestSize = 256;
constexpr uint32_t kSecureLoadDataSize = 0x10000;
constexpr uint32_t kSecureVerifyRequestSize = 256;

constexpr uint32_t kFlashMarkedWrite = 0x80000000;
constexpr uint8_t kVerifyModeBoot = 2;
constexpr uint8_t kVerifyModeRuntime = 4;
constexpr uint32_t kVerifyOperation = 7;

// The flash, memory-mapped read-only below 4 GiB.
constexpr uint32_t kFlashWindowBase = 0xFF000000;
constexpr uint32_t kFlashWindowSize = 0x01000000;

// I/O ports the flash commands touch.
constexpr uint16_t kPortPostCode = 0x80;
constexpr uint16_t kPortFlashCommand = 0xE0;
constexpr uint16_t kPortCmosIndex = 0x70;
constexpr uint16_t kPortCmosData = 0x71;
constexpr uint8_t kCmosFlashState = 0x78;
constexpr uint8_t kPostEraseFailed = 0xCC;
constexpr uint8_t kPostWriteFailed = 0xDD;

#endif
