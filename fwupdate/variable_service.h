// The firmware's variable service (SMI 0xEF): UEFI variables read and written through
// four shared buffers that the firmware publishes under the DSDT name "ANVM", or that
// the module allocates. Opened for one request and closed right after it.
#ifndef FWUPDATE_VARIABLE_SERVICE_H
#define FWUPDATE_VARIABLE_SERVICE_H

#include <stddef.h>
#include <stdint.h>

#include "base/reg_field.h"

#pragma pack(push, 1)
// Published under "ANVM". The board's counterpart: AnvmDescriptor in
// vboard/src/update_variable_service.cpp.
struct VariableServiceDescriptor {
    uint8_t Reserved[8];
    uint32_t Request;     // VariableServiceRequest, 128 bytes
    uint32_t Parameters;  // VariableParameters, 128 bytes
    uint32_t Name;        // 512 bytes
    uint32_t Data;        // 128 KiB
};
struct VariableServiceRequest {
    uint32_t Command;     // bits 0-7 0xEF, 8-15 function; on return: error code in 8-15
    uint32_t Parameters;  // physical address of the VariableParameters
    uint32_t Reserved1[4];
    uint32_t Result;      // bit 0: failed
    uint32_t Reserved2[5];
};
// VariableServiceRequest::Command.
struct VariableServiceCommand {
    using SmiCode = RegField<uint32_t, 0, 7>;   // the SMI command byte going in
    using Function = RegField<uint32_t, 8, 15>;  // the function going in, the error code coming back
};
struct VariableParameters {
    uint8_t VendorGuid[16];
    uint32_t Name;
    uint32_t Attributes;
    uint32_t DataSize;
    uint32_t Data;
};
#pragma pack(pop)
static_assert(sizeof(VariableServiceDescriptor) == 24, "descriptor is 24 bytes");
static_assert(offsetof(VariableServiceDescriptor, Request) == 8, "layout");
static_assert(offsetof(VariableServiceDescriptor, Data) == 20, "layout");
static_assert(sizeof(VariableServiceRequest) == 48, "the cleared part of the request");
static_assert(offsetof(VariableServiceRequest, Parameters) == 4, "layout");
static_assert(offsetof(VariableServiceRequest, Result) == 24, "layout");
static_assert(sizeof(VariableParameters) == 32, "parameters");
static_assert(offsetof(VariableParameters, Name) == 16, "layout");
static_assert(offsetof(VariableParameters, DataSize) == 24, "layout");
static_assert(offsetof(VariableParameters, Data) == 28, "layout");

constexpr uint8_t kSmiVariableService = 0xEF;
constexpr uint32_t kVariableRead = 1;
constexpr uint32_t kVariableWrite = 3;
constexpr uint32_t kVariableRequestSize = 128;
constexpr uint32_t kVariableParametersSize = 128;
constexpr uint32_t kVariableNameSize = 512;
constexpr uint32_t kVariableDataSize = 0x20000;
constexpr uint32_t kVariableWriteCopyLimit = 0x1A000;
// The name buffer holds this many UTF-16 characters with the terminator.
constexpr uint32_t kVariableNameCharacters = kVariableNameSize / 2;

constexpr uint64_t EFI_SUCCESS = 0;
constexpr uint64_t EFI_INVALID_PARAMETER = 0x8000000000000002ull;
constexpr uint64_t EFI_UNSUPPORTED = 0x8000000000000003ull;
constexpr uint64_t EFI_BUFFER_TOO_SMALL = 0x8000000000000005ull;
constexpr uint64_t EFI_DEVICE_ERROR = 0x8000000000000007ull;
constexpr uint64_t EFI_NOT_FOUND = 0x800000000000000Eull;
constexpr uint64_t EFI_ABORTED = 0x8000000000000015ull;
constexpr uint64_t EFI_NOT_HANDLED = ~0ull;

bool VariableServiceOpen();
void VariableServiceClose();
uint64_t GetFirmwareVariable(const char16_t *name, const uint8_t *guid, uint32_t *attributes,
                             uint64_t *size, void *data);
uint64_t SetFirmwareVariable(const char16_t *name, const uint8_t *guid, uint32_t attributes,
                             uint64_t size, const void *data);

#endif
