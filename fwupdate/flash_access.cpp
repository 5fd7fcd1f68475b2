#include "fwupdate/flash_access.h"

#include "fwupdate/messages.h"
#include "fwupdate/phys_buffer.h"
#include "fwupdate/secure_flash.h"
#include "fwupdate/tansy.h"

namespace {

struct FlashAccessState {
    uint8_t *window;
    uintptr_t windowMapping;
    PhysBuffer data;
    PhysBuffer function;
};

FlashAccessState Access = {};

// Takes one flash-function buffer: the descriptor's when there is one, else a fresh
// allocation; then maps it.
bool TakeBuffer(PhysBuffer &buffer, const SecureFlashDescriptor *descriptor,
                uint32_t SecureFlashDescriptor::*published, uint32_t size) {
    if (descriptor)
        PhysBufferUse(buffer, descriptor->*published);
    else if (!PhysBufferAllocate(buffer, size))
        return false;
    return PhysBufferMap(buffer, size);
}

}  // namespace

uint32_t OpenFlashAccess() {
    SetMessage(MSG_DRIVER_ERROR);
    if (Access.window || Access.data.linear || Access.function.linear) CloseFlashAccess();

    Access.window = MapPhysical(FLASH_WINDOW_BASE, FLASH_WINDOW_SIZE, Access.windowMapping);
    bool ok = Access.window != nullptr && SecureFlashSetup();
    const SecureFlashDescriptor *descriptor = SecureFlashDescriptorFound();
    ok = ok &&
         TakeBuffer(Access.data, descriptor, &SecureFlashDescriptor::FlashDataBuffer,
                    FLASH_DATA_BUFFER_SIZE) &&
         TakeBuffer(Access.function, descriptor, &SecureFlashDescriptor::FlashFunctionBlock,
                    FLASH_FUNCTION_BLOCK_SIZE);
    if (!ok) {
        CloseFlashAccess();
        return ZEPH_ERR_DRIVER;
    }
    return ZEPH_OK;
}

void CloseFlashAccess() {
    UnmapPhysical(Access.window, Access.windowMapping);
    PhysBufferRelease(Access.data);
    PhysBufferRelease(Access.function);
}

const uint8_t *FlashWindow() { return Access.window; }
uint8_t *FlashDataBuffer() { return Access.data.linear; }
uint32_t FlashDataBufferAddress() { return Access.data.linear ? Access.data.physical : 0; }
FlashFunctionBlock *FlashFunction() {
    return reinterpret_cast<FlashFunctionBlock *>(Access.function.linear);
}
uint32_t FlashFunctionAddress() { return Access.function.linear ? Access.function.physical : 0; }
