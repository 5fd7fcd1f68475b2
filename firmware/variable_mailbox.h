// The firmware's variable mailbox: a request record in the buffer the DSDT names
// "RAMB", carried out by the SMI handler for command 0x90.
#ifndef FIRMWARE_VARIABLE_MAILBOX_H
#define FIRMWARE_VARIABLE_MAILBOX_H

#include <stddef.h>
#include <stdint.h>

#pragma pack(push, 1)

// A UEFI vendor GUID in its standard binary layout.
struct EfiGuid {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];
};

// The request record exactly as the firmware reads it (the board's own declaration,
// kept apart on purpose: MailboxRecord in vboard/src/variable_store.cpp).
struct VariableRequest {
    uint32_t offset;  // byte offset of the field in the variable's data
    uint32_t width;   // field width in bytes
    uint32_t value;   // write: the value; read: filled in by the firmware
    uint32_t command;
    EfiGuid vendorGuid;
    char16_t name[120];  // UTF-16LE, zero-terminated, zero-filled
};

#pragma pack(pop)

static_assert(sizeof(EfiGuid) == 16, "GUID is 16 bytes");
static_assert(sizeof(VariableRequest) == 272, "request record is 272 bytes");
static_assert(offsetof(VariableRequest, width) == 4 && offsetof(VariableRequest, value) == 8 &&
                  offsetof(VariableRequest, command) == 12 &&
                  offsetof(VariableRequest, vendorGuid) == 16 && offsetof(VariableRequest, name) == 32,
              "request record field offsets");

constexpr uint32_t kVariableCommandRead = 0x80000006;
constexpr uint32_t kVariableCommandWrite = 0x80000007;
// Longest name the record carries, without its terminator.
constexpr uint32_t kVariableNameMax = 119;

// The module-wide record, as the last request left it.
extern VariableRequest g_VariableRequest;

// The field's value as the firmware left it in the record (unmasked), or 0 when the
// mailbox cannot be reached.
uint32_t ReadFirmwareVariable(const char16_t *name, const EfiGuid *vendorGuid, uint32_t offset,
                              uint32_t width);
void WriteFirmwareVariable(const char16_t *name, const EfiGuid *vendorGuid, uint32_t offset,
                           uint32_t width, uint32_t value);

// Copy record bytes [start, start + count) to / from the same offsets of the mailbox
// buffer: 1, or 0 when the buffer cannot be found or mapped (or the range is not
// inside the record).
uint32_t MailboxWrite(uint32_t start, uint32_t count);
uint32_t MailboxRead(uint32_t start, uint32_t count);

// Raises the variable SMI on the FADT's SMI command port (nothing when it is 0).
void TriggerSmi();

#endif
