// The firmware's variable service for the update module: SMI 0xEF reads and writes
// UEFI variables of the board's variable store through four buffers published under
// the DSDT name "ANVM" (or allocated by the module). Profile key "variable_service".
#ifndef VBOARD_UPDATE_VARIABLE_SERVICE_H
#define VBOARD_UPDATE_VARIABLE_SERVICE_H

#include <cstdint>
#include <string>
#include <vector>

#include "vboard/firmware/variable_store.h"

namespace vboard {

struct VariableServiceCall {
    uint32_t function = 0;  // 1 read, 3 write
    std::u16string name;
    Guid guid{};
    uint32_t attributes = 0;
    uint32_t data_size = 0;      // as the module asked
    uint8_t error = 0;           // 0, or the code in bits 8-15
    bool handled = true;
    std::vector<uint8_t> data;   // a write's bytes as the firmware took them
};

struct UpdateVariableService {
    static constexpr uint8_t kSmi = 0xEF;
    static constexpr uint32_t kNameSize = 512;
    static constexpr uint32_t kDataSize = 0x20000;

    // Switches.
    bool handles_requests = true;  // false: requests come back untouched
    uint8_t forced_error = 0;      // not 0: every request fails with this code

    // The published buffers (0 without "ANVM").
    struct Buffers {
        uint32_t descriptor, request, parameters, name, data;
    } anvm{};
    std::vector<VariableServiceCall> calls;
};

}  // namespace vboard

#endif
