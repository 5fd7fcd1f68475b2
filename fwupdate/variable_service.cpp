/*
 * Reads and writes UEFI variables by filling four shared buffers and raising an SMI.
 * VariableServiceOpen has to succeed before a get or set; both then store the name and parameters
 * and go through Raise, which links the buffers by physical address and turns the reply into an
 * EFI status. Closing drops the buffers and the discovery, so the next open starts afresh.
 * Everything works on one static state, so requests must not overlap.
 */
#include "fwupdate/variable_service.h"

#include "fwupdate/bytes.h"
#include "fwupdate/dsdt_object.h"
#include "fwupdate/phys_buffer.h"
#include "vandu.h"

namespace {

struct VariableServiceState {
    DsdtDiscovery anvm;
    PhysBuffer request, parameters, name, data;
    bool open;
};

VariableServiceState Service = {};

// Pairs a buffer with the descriptor field holding its address and with the size to allocate or
// map.
struct BufferRow {
    PhysBuffer VariableServiceState::*buffer;
    uint32_t VariableServiceDescriptor::*published;
    uint32_t size;
};

const BufferRow kVariableBuffers[] = {
    {.buffer = &VariableServiceState::request, .published = &VariableServiceDescriptor::Request, .size = kVariableRequestSize},
    {.buffer = &VariableServiceState::parameters, .published = &VariableServiceDescriptor::Parameters, .size = kVariableParametersSize},
    {.buffer = &VariableServiceState::name, .published = &VariableServiceDescriptor::Name, .size = kVariableNameSize},
    {.buffer = &VariableServiceState::data, .published = &VariableServiceDescriptor::Data, .size = kVariableDataSize},
};

// Also ends an open that failed midway, so it covers rows that open had not reached. The discovery
// is dropped as well, unlike the secure-flash one.
void ReleaseAll() {
    for (const BufferRow &row : kVariableBuffers) PhysBufferRelease(Service.*row.buffer);
    ReleaseDsdtDiscovery(Service.anvm);
    Service.open = false;
}

// The view is usable only while the request buffer is mapped.
VariableServiceRequest *Request() {
    return reinterpret_cast<VariableServiceRequest *>(Service.request.linear);
}
VariableParameters *Parameters() {
    return reinterpret_cast<VariableParameters *>(Service.parameters.linear);
}

// The name with its terminator, cut to what the name buffer holds.
void CopyName(const char16_t *name) {
    // Counting stops at 255 characters to leave room for the terminator. A 9-character name gives
    // a count of 10, so 20 bytes are copied; a 300-character name gives 256, which fills the 512
    // bytes.
    uint32_t count = 0;
    while (count < kVariableNameCharacters - 1 && name[count] != 0) ++count;
    ++count;  // the terminator
    CopyBytes(Service.name.linear, name, count * 2);
    // Matters for a name that was cut: its last copied character is not zero and has to become the
    // terminator.
    StoreLe16(Service.name.linear + (count - 1) * 2, 0);
    VariableParameters *p = Parameters();
    p->Name = Service.name.physical;
}

// The firmware's codes don't follow the EFI numbering throughout (0x85 becomes error 5, but 0x86
// becomes error 3), hence the explicit mapping. Unlisted codes become EFI_ABORTED.
uint64_t StatusOf(uint8_t error) {
    switch (error) {
    case 0x82: return EFI_INVALID_PARAMETER;
    case 0x85: return EFI_BUFFER_TOO_SMALL;
    case 0x86: return EFI_UNSUPPORTED;
    case 0x87: return EFI_DEVICE_ERROR;
    case 0x8E: return EFI_NOT_FOUND;
    default: return EFI_ABORTED;
    }
}

uint64_t Raise(uint32_t function) {
    Parameters()->Data = Service.data.physical;
    VariableServiceRequest *request = Request();
    // Clears the previous request's result bit and reply.
    FillBytes(request, 0, sizeof(VariableServiceRequest));
    // A read puts 0x01EF here and a write 0x03EF.
    request->Command = VariableServiceCommand::Function::Make(function) | VariableServiceCommand::SmiCode::Make(kSmiVariableService);
    request->Parameters = Service.parameters.physical;
    VanduRegisterBlock regs = {};
    regs.word[4] = Service.request.physical;
    SetPortValReg(0xB2, kSmiVariableService, 1, regs);
    // A low byte still at 0xEF means that nothing answered. This has to be tested before Result,
    // which was cleared above and would otherwise read as success.
    if (VariableServiceCommand::SmiCode::Get(request->Command) == kSmiVariableService) return EFI_NOT_HANDLED;
    if (!(request->Result & 1)) return EFI_SUCCESS;
    // The error code comes back in the function's place: 0x8E in bits 8-15 gives EFI_NOT_FOUND.
    return StatusOf(static_cast<uint8_t>(VariableServiceCommand::Function::Get(request->Command)));
}

// The error bit of a firmware status.
using StatusError = RegBit<uint64_t, 63>;
// EFI_NOT_HANDLED has bit 63 set too, so it counts as an error.
bool IsError(uint64_t status) { return StatusError::IsSet(status); }

}  // namespace

// Opens are not counted: a second one changes nothing, and a single close ends them all.
bool VariableServiceOpen() {
    if (Service.open) return true;
    const VariableServiceDescriptor *descriptor = reinterpret_cast<const VariableServiceDescriptor *>(
        FindDsdtObject(Service.anvm, "ANVM", sizeof(VariableServiceDescriptor)));
    for (const BufferRow &row : kVariableBuffers) {
        PhysBuffer &buffer = Service.*row.buffer;
        // Published buffers are used at the firmware's addresses, others are allocated; both kinds
        // still need mapping.
        if (descriptor)
            PhysBufferUse(buffer, DescriptorField(descriptor, row.published));
        else if (!PhysBufferAllocate(buffer, row.size)) {
            ReleaseAll();
            return false;
        }
        if (!PhysBufferMap(buffer, row.size)) {
            ReleaseAll();
            return false;
        }
    }
    Service.open = true;
    return true;
}

// Does nothing when the service is not open, so SetFtmActive can call it after a failed open.
void VariableServiceClose() {
    if (Service.open) ReleaseAll();
}

// `attributes` and `data` may be null. On an error `*size`, `*attributes` and `data` keep what the
// caller put there.
uint64_t GetFirmwareVariable(const char16_t *name, const uint8_t *guid, uint32_t *attributes,
                             uint64_t *size, void *data) {
    if (!name || !guid || !size) return EFI_INVALID_PARAMETER;
    if (!Service.open) return EFI_NOT_HANDLED;
    CopyName(name);
    VariableParameters *p = Parameters();
    CopyBytes(p->VendorGuid, guid, 16);
    // Without `data` the whole buffer is offered, so a caller can ask for the size alone.
    // Otherwise the caller's size is capped: 0x30000 becomes 0x20000.
    const uint32_t asked = data ? uint32_t(MinOf<uint64_t>(*size, kVariableDataSize)) : kVariableDataSize;
    p->DataSize = asked;
    FillBytes(Service.data.linear, 0, asked);
    const uint64_t status = Raise(kVariableRead);
    if (IsError(status)) return status;
    const uint32_t returned = p->DataSize;
    // The copy is bounded by the caller's room, the returned size and the shared buffer. With room
    // for 16 bytes and 4 returned, 4 are copied and `*size` becomes 4.
    if (data)
        CopyBytes(data, Service.data.linear,
                  uint32_t(MinOf<uint64_t>(MinOf<uint64_t>(*size, returned), kVariableDataSize)));
    *size = returned;
    if (attributes) *attributes = p->Attributes;
    return status;
}

uint64_t SetFirmwareVariable(const char16_t *name, const uint8_t *guid, uint32_t attributes,
                             uint64_t size, const void *data) {
    // A data pointer is required even for size 0.
    if (!name || !guid || !data) return EFI_INVALID_PARAMETER;
    if (!Service.open) return EFI_NOT_HANDLED;
    CopyName(name);
    VariableParameters *p = Parameters();
    CopyBytes(p->VendorGuid, guid, 16);
    // The same field brings the attributes back on a read.
    p->Attributes = attributes;
    p->DataSize = static_cast<uint32_t>(size);
    CopyBytes(Service.data.linear, data, uint32_t(MinOf<uint64_t>(size, kVariableWriteCopyLimit)));
    return Raise(kVariableWrite);
}
