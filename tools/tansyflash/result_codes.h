// The update module's result codes with their names and what each means to a user,
// for the tool's output (text and JSON).
#ifndef TANSYFLASH_RESULT_CODES_H
#define TANSYFLASH_RESULT_CODES_H

#include <cstdint>
#include <string>

namespace tansyflash {

struct ResultCode {
    uint32_t code;
    const char *name;
    const char *meaning;
};

// The row of `code`, or null for a code the module does not document.
const ResultCode *find_result(uint32_t code);
// "0x80000002"
std::string hex32(uint32_t value);
// "0x80000002 ZEPH_ERR_BOARD_ID: the firmware in the flash is not this board's"
// ("0x00000000 success"; an unknown code shows its number and "undocumented").
std::string describe_result(uint32_t code);

constexpr uint32_t kResultFlashWriteFailed = 0x80000040;

}  // namespace tansyflash

#endif
