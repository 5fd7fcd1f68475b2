/*
 * Holds the mapped flash window and two firmware-shared buffers in one file-wide state that the
 * accessors read. Opening maps the window first, then takes each buffer from the secure flash
 * descriptor, or allocates it when there is none. Pointers from the accessors become invalid at
 * CloseFlashAccess.
 */
#include "fwupdate/flash_access.h"

#include "fwupdate/messages.h"
#include "fwupdate/phys_buffer.h"
#include "fwupdate/secure_flash.h"
#include "fwupdate/tansy.h"

namespace {

struct FlashAccessState {
    PhysMapping window;
    PhysBuffer data;
    PhysBuffer function;
};

FlashAccessState Access = {};

}  // namespace

uint32_t OpenFlashAccess() {
    SetMessage(kMsgDriverError);
    // A set left open by an earlier call is given back first, so its mappings and allocations are
    // not lost when the state is refilled.
    if (Access.window.Mapped() || Access.data.Mapped() || Access.function.Mapped())
        CloseFlashAccess();

    bool ok = Access.window.Map(kFlashWindowBase, kFlashWindowSize) && SecureFlashSetup();
    const SecureFlashDescriptor *descriptor = SecureFlashDescriptorFound();
    ok = ok &&
         PhysBufferTake(Access.data, descriptor, &SecureFlashDescriptor::FlashDataBuffer,
                        kFlashDataBufferSize) &&
         PhysBufferTake(Access.function, descriptor, &SecureFlashDescriptor::FlashFunctionBlock,
                        kFlashFunctionBlockSize);
    if (!ok) {
        // Close copes with a half-taken set, because buffers not reached are still empty.
        CloseFlashAccess();
        return ZEPH_ERR_DRIVER;
    }
    return ZEPH_OK;
}

void CloseFlashAccess() {
    Access.window.Unmap();
    PhysBufferRelease(Access.data);
    PhysBufferRelease(Access.function);
}

const uint8_t *FlashWindow() { return Access.window.linear; }
uint8_t *FlashDataBuffer() { return Access.data.linear; }
uint32_t FlashDataBufferAddress() { return Access.data.linear ? Access.data.physical : 0; }
FlashFunctionBlock *FlashFunction() {
    return reinterpret_cast<FlashFunctionBlock *>(Access.function.linear);
}
uint32_t FlashFunctionAddress() { return Access.function.linear ? Access.function.physical : 0; }
