/*
 * Hands a capsule to the firmware through shared buffers and SMIs, then asks for its verification.
 * SecureFlashSetup has to succeed first, because the later steps reach the buffers through one
 * static state, and both load and verify return false until the firmware has reported the service
 * as available. Requests carry physical addresses, while the code fills and reads the same memory
 * through linear pointers and finds the firmware's answer there.
 */
#include "fwupdate/secure_flash.h"

#include "fwupdate/bytes.h"
#include "fwupdate/dsdt_object.h"
#include "fwupdate/io_ports.h"
#include "fwupdate/phys_buffer.h"
#include "fwupdate/tansy.h"

namespace {

struct SecureFlashState {
    DsdtDiscovery wxtb;  // kept for the module's life
    const SecureFlashDescriptor *descriptor;
    // True only once all four buffers are mapped, so later steps test this instead of each buffer.
    bool ready;
    PhysBuffer information;
    PhysBuffer loadRequest;
    PhysBuffer loadData;
    PhysBuffer verifyRequest;
    // Separate from `available` so that a negative answer is remembered as well.
    bool availabilityAsked;
    bool available;
};

SecureFlashState Secure = {};

// Ties a buffer of the state to the descriptor field that publishes its address and to its size.
// Setup, the mapping check and the release walk the same rows.
struct BufferRow {
    PhysBuffer SecureFlashState::*buffer;
    uint32_t SecureFlashDescriptor::*published;
    uint32_t size;
};

const BufferRow kSecureBuffers[] = {
    {.buffer = &SecureFlashState::information, .published = &SecureFlashDescriptor::InformationBuffer, .size = kSecureInfoBufferSize},
    {.buffer = &SecureFlashState::loadRequest, .published = &SecureFlashDescriptor::LoadRequest, .size = kSecureLoadRequestSize},
    {.buffer = &SecureFlashState::loadData, .published = &SecureFlashDescriptor::LoadData, .size = kSecureLoadDataSize},
    {.buffer = &SecureFlashState::verifyRequest, .published = &SecureFlashDescriptor::VerifyRequest, .size = kSecureVerifyRequestSize},
};

void ReleaseSecureBuffers() {
    for (const BufferRow &row : kSecureBuffers) PhysBufferRelease(Secure.*row.buffer);
}

}  // namespace

bool SecureFlashSetup() {
    if (Secure.ready) return true;
    Secure.descriptor = reinterpret_cast<const SecureFlashDescriptor *>(
        FindDsdtObject(Secure.wxtb, "WXTB", sizeof(SecureFlashDescriptor)));
    for (const BufferRow &row : kSecureBuffers) {
        // Stopping at the first failure leaves that buffer unmapped, which the next loop detects.
        if (!PhysBufferTake(Secure.*row.buffer, Secure.descriptor, row.published, row.size)) break;
    }
    for (const BufferRow &row : kSecureBuffers)
        if (!(Secure.*row.buffer).Mapped()) {
            ReleaseSecureBuffers();  // an attempt keeps nothing but the discovery
            return false;
        }
    Secure.ready = true;
    return true;
}

// Stays null after a failed setup, even if the discovery found the descriptor.
const SecureFlashDescriptor *SecureFlashDescriptorFound() {
    return Secure.ready ? Secure.descriptor : nullptr;
}

bool SecureFlashAvailable() {
    if (Secure.availabilityAsked) return Secure.available;
    if (!Secure.ready) return false;  // not asked yet: no buffer to ask with
    uint8_t *info = Secure.information.linear;
    // Cleared before the SMI so that bytes from earlier use can't pass for an answer; if nothing
    // is filled in, the service counts as unavailable.
    FillBytes(info, 0, kSecureInfoClearSize);
    RaiseSmi(kSmiSecureInfo, Secure.information.physical);
    Secure.available = info[0] != 0 && info[1] != 0;
    Secure.availabilityAsked = true;
    return Secure.available;
}

// A capsule of 0x18000 bytes goes out as 0x10000 bytes at offset 0, then 0x8000 at offset 0x10000.
// Size 0 succeeds without an SMI once the service is available.
bool SecureLoadCapsule(const uint8_t *capsule, uint32_t size) {
    if (!capsule || !SecureFlashAvailable()) return false;
    SecureLoadRequest *request = reinterpret_cast<SecureLoadRequest *>(Secure.loadRequest.linear);
    // Stepping by the chunk's own length keeps the offset from wrapping near 4 GiB.
    for (uint32_t offset = 0, length = 0; offset < size; offset += length) {
        length = MinOf(kSecureLoadDataSize, size - offset);
        request->FlashOffset = offset;
        request->Length = length;
        // Preset to a nonzero value so that a request the firmware leaves untouched counts as
        // refused.
        request->Status = 1;
        request->BufferAddressLow = Secure.loadData.physical;
        request->BufferAddressHigh = 0;
        // Each chunk reuses the same buffer, so its data must be in place before the SMI is
        // raised.
        CopyBytes(Secure.loadData.linear, capsule + offset, length);
        RaiseSmi(kSmiSecureLoad, Secure.loadRequest.physical);
        if (request->Status != 0) return false;
    }
    return true;
}

bool SecureVerify(uint32_t flags, uint32_t size) {
    if (!SecureFlashAvailable()) return false;
    SecureVerifyRequest *request =
        reinterpret_cast<SecureVerifyRequest *>(Secure.verifyRequest.linear);
    FillBytes(request, 0, sizeof(SecureVerifyRequest));
    // The mode follows the argument, not the stored UpdateFlags, so a caller can add the runtime
    // flag for a single request.
    request->Mode = (flags & FLAG_RUNTIME_VERIFY) ? kVerifyModeRuntime : kVerifyModeBoot;
    request->Operation = kVerifyOperation;
    request->CapsuleSize = size;
    RaiseSmi(kSmiSecureVerify, Secure.verifyRequest.physical);
    return request->Status == 0;
}
