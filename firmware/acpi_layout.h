// ACPI structures as the firmware lays them out in physical memory (little-endian,
// byte-packed). Only the fields the lookups read are named. The board builds the same
// tables from its own declarations (Rsdp, Header, Fadt, Facs in
// vboard/src/acpi_table_builder.cpp), kept apart on purpose.
#ifndef FIRMWARE_ACPI_LAYOUT_H
#define FIRMWARE_ACPI_LAYOUT_H

#include <stddef.h>
#include <stdint.h>

#pragma pack(push, 1)

// Root System Description Pointer, ACPI 1.0 part.
struct AcpiRsdp {
    uint8_t signature[8];  // "RSD PTR "
    uint8_t checksum;
    uint8_t oemId[6];
    uint8_t revision;
    uint32_t rsdtAddress;
};

// The header every system description table begins with.
struct AcpiTableHeader {
    uint32_t signature;
    uint32_t length;  // whole table, header included
    uint8_t revision;
    uint8_t checksum;
    uint8_t oemId[6];
    uint8_t oemTableId[8];
    uint32_t oemRevision;
    uint32_t creatorId;
    uint32_t creatorRevision;
};

// Fixed ACPI Description Table, up to the PM1a event block.
struct AcpiFadt {
    AcpiTableHeader header;
    uint32_t firmwareCtrl;  // FACS
    uint32_t dsdt;
    uint8_t reserved0;
    uint8_t preferredPmProfile;
    uint16_t sciInterrupt;
    uint32_t smiCommand;
    uint8_t acpiEnable;
    uint8_t acpiDisable;
    uint8_t s4BiosReq;
    uint8_t pstateControl;
    uint32_t pm1aEventBlock;
};

// Firmware ACPI Control Structure, up to the Global Lock.
struct AcpiFacs {
    uint32_t signature;  // "FACS"
    uint32_t length;
    uint32_t hardwareSignature;
    uint32_t wakingVector;
    uint32_t globalLock;
    uint32_t flags;
};

#pragma pack(pop)

static_assert(sizeof(AcpiRsdp) == 20 && offsetof(AcpiRsdp, rsdtAddress) == 16, "RSDP 1.0 layout");
static_assert(sizeof(AcpiTableHeader) == 36 && offsetof(AcpiTableHeader, length) == 4,
              "table header layout");
static_assert(offsetof(AcpiFadt, firmwareCtrl) == 36 && offsetof(AcpiFadt, dsdt) == 40 &&
                  offsetof(AcpiFadt, smiCommand) == 48 && offsetof(AcpiFadt, pm1aEventBlock) == 56 &&
                  sizeof(AcpiFadt) == 60,
              "FADT field offsets");
static_assert(sizeof(AcpiFacs) == 24 && offsetof(AcpiFacs, globalLock) == 16, "FACS layout");

// Most entries of the RSDT that the walk examines, and the bytes it maps for them.
constexpr uint32_t kRsdtMaxEntries = 256;
constexpr uint32_t kRsdtMapLength = sizeof(AcpiTableHeader) + kRsdtMaxEntries * 4;
static_assert(kRsdtMapLength == 1060, "header and 256 entries");

#endif
