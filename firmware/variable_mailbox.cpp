// Variable requests through the firmware mailbox: build the record, copy it into the
// "RAMB" buffer, raise SMI 0x90 and, for a read, copy it back.
#include "firmware/variable_mailbox.h"

#include <string.h>

#include "firmware/acpi_facts.h"
#include "hw/phys_mapping.h"
#include "hw/port_io.h"

VariableRequest g_VariableRequest = {};

namespace {

constexpr uint32_t kMailboxMapLength = 0x10000;
constexpr uint8_t kVariableSmi = 0x90;
constexpr uint32_t kNotFound = 0xFFFFFFFF;

// Fills the record for one request: the 256 bytes from the GUID on are cleared, then
// the GUID and the name's characters go in (the clearing provides the terminator).
void BuildRequest(uint32_t command, const char16_t *name, const EfiGuid *vendorGuid,
                  uint32_t offset, uint32_t width, uint32_t value) {
    VariableRequest &r = g_VariableRequest;
    r.offset = offset;
    r.width = width;
    r.value = value;
    r.command = command;
    uint8_t *tail = reinterpret_cast<uint8_t *>(&r) + offsetof(VariableRequest, vendorGuid);
    memset(tail, 0, sizeof(VariableRequest) - offsetof(VariableRequest, vendorGuid));
    if (vendorGuid) memcpy(tail, vendorGuid, sizeof(EfiGuid));
    // Longer names are cut to what the record holds, keeping the terminator.
    for (uint32_t i = 0; name && i < kVariableNameMax && name[i] != 0; ++i) r.name[i] = name[i];
}

// Copies record bytes between the record and the mailbox buffer.
uint32_t MailboxCopy(uint32_t start, uint32_t count, bool toMailbox) {
    if (start > sizeof(VariableRequest) || count > sizeof(VariableRequest) - start) return 0;
    const uint32_t address = FindRambAddress();
    if (address == kNotFound) return 0;
    ScopedPhysMapping view;
    if (!view.Map(address, kMailboxMapLength)) return 0;
    volatile uint8_t *mailbox = view.linear;
    uint8_t *record = reinterpret_cast<uint8_t *>(&g_VariableRequest);
    for (uint32_t i = start; i < start + count; ++i) {
        if (toMailbox)
            mailbox[i] = record[i];
        else
            record[i] = mailbox[i];
    }
    return 1;
}

}  // namespace

uint32_t MailboxWrite(uint32_t start, uint32_t count) { return MailboxCopy(start, count, true); }

uint32_t MailboxRead(uint32_t start, uint32_t count) { return MailboxCopy(start, count, false); }

void TriggerSmi() {
    if (SmiCommandPort != 0) PortWrite8(uint16_t(SmiCommandPort), kVariableSmi);
}

uint32_t ReadFirmwareVariable(const char16_t *name, const EfiGuid *vendorGuid, uint32_t offset,
                              uint32_t width) {
    BuildRequest(kVariableCommandRead, name, vendorGuid, offset, width, 0);
    if (MailboxWrite(0, sizeof(VariableRequest))) TriggerSmi();
    MailboxRead(0, sizeof(VariableRequest));
    return g_VariableRequest.value;
}

void WriteFirmwareVariable(const char16_t *name, const EfiGuid *vendorGuid, uint32_t offset,
                           uint32_t width, uint32_t value) {
    BuildRequest(kVariableCommandWrite, name, vendorGuid, offset, width, value);
    if (MailboxWrite(0, sizeof(VariableRequest))) TriggerSmi();
}
