// What the module reads in a capsule file, its ROM image and the current flash: the
// capsule header, the firmware volume header fields, the identity block, the "BSA_"
// record, the record store and the ME manifest. The board's firmware image
// (vboard/src/firmware_image.cpp) lays out the same structures with its own
// definitions.
#ifndef FWUPDATE_IMAGE_LAYOUT_H
#define FWUPDATE_IMAGE_LAYOUT_H

#include <stddef.h>
#include <stdint.h>

#pragma pack(push, 1)
// The fields of the 4 KiB capsule header the module reads (the UEFI capsule header,
// then the ROM image offset). The board's counterpart: CapsuleHeader in
// vboard/src/capsule_signature.cpp.
struct CapsuleHeader {
    uint8_t CapsuleGuid[16];
    uint32_t HeaderSize;
    uint32_t Flags;  // not read
    uint32_t CapsuleImageSize;
    uint16_t RomImageOffset;
};
#pragma pack(pop)
static_assert(sizeof(CapsuleHeader) == 30, "capsule header fields");
static_assert(offsetof(CapsuleHeader, HeaderSize) == 16, "layout");
static_assert(offsetof(CapsuleHeader, CapsuleImageSize) == 24, "layout");
static_assert(offsetof(CapsuleHeader, RomImageOffset) == 28, "layout");

// {4A3CA68B-7723-48FB-803D-578CC1FEC44D}
constexpr uint8_t kCapsuleGuid[16] = {0x8B, 0xA6, 0x3C, 0x4A, 0x23, 0x77, 0xFB, 0x48,
                                      0x80, 0x3D, 0x57, 0x8C, 0xC1, 0xFE, 0xC4, 0x4D};
constexpr uint32_t kCapsuleHeaderSize = 0x1000;
constexpr uint32_t kCapsuleSize = 0x1001000;
constexpr uint32_t kRomImageSize = 0x1000000;

// Firmware volume header (at the start of a volume area).
constexpr uint32_t kFvSignatureOffset = 40;
constexpr uint32_t kFvHeaderLengthOffset = 48;  // 16-bit
constexpr uint32_t kFvExtHeaderOffset = 52;     // 16-bit, 0: none
constexpr uint32_t kFvExtHeaderSizeOffset = 16;  // 32-bit, inside the extended header
constexpr uint32_t kFvVerifySkipExtra = 24;
constexpr char kFvSignature[4] = {'_', 'F', 'V', 'H'};

// Identity block of a firmware image, found in the file with this name GUID.
// {4CC14F19-C626-4AB6-9DEA-CA6C01FD10CD}
constexpr uint8_t kIdBlockFileGuid[16] = {0x19, 0x4F, 0xC1, 0x4C, 0x26, 0xC6, 0xB6, 0x4A,
                                            0x9D, 0xEA, 0xCA, 0x6C, 0x01, 0xFD, 0x10, 0xCD};
constexpr char kIdBlockSignature[9] = {'$', 'B', 'O', 'O', 'T', 'E', 'F', 'I', '$'};
constexpr uint32_t kIdBlockSize = 157;
constexpr uint32_t kIdBlockType = 11;
constexpr uint32_t kIdBlockBoard = 14;
constexpr uint32_t kIdBlockMaker = 74;
constexpr uint32_t kIdBlockPlatform = 106;
constexpr uint8_t kIdBlockTypeMax = 1;

// The module's own platform identity.
constexpr char kPlatformCode[5] = {'R', '3', '9', '1', '7'};
constexpr char kBoardId[] = "NOVA-RIDGE-X900Q-R-K2";
constexpr char MAKER[] = "ORVA";

// "BSA_" record in "FV_US_MAIN": tag, 32-bit length, payload.
constexpr char kBsaTag[4] = {'B', 'S', 'A', '_'};
constexpr uint32_t kBsaHeaderSize = 8;

// Record store inside "FV_BACKUP": 8-byte header, then tag / length / padded payload.
constexpr uint32_t kRecordStoreOffset = 0x564000;
constexpr uint32_t kRecordStoreSize = 0x4000;
constexpr uint32_t kRecordStoreHeader = 8;
constexpr uint32_t kRecordHeader = 8;
constexpr uint32_t kRecordEndTag = 0xFFFFFFFF;
constexpr uint32_t kRecordTagSicf = 0x46434953;  // "SICF" as a little-endian word

// ME manifest in the first 128 KiB of the flash.
constexpr char kMeManifestMarker[4] = {'$', 'M', 'N', '2'};
constexpr uint32_t kMeVersionOffset = 8;  // major, minor, hotfix, build: 16-bit each
constexpr uint32_t kMeManifestSpan = kMeVersionOffset + 8;
constexpr uint32_t kMeSearchSize = 0x20000;

#endif
