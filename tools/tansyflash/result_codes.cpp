/*
 * Looks up 32-bit result codes in a constant table and turns them into text. describe_result()
 * joins the number from hex32() with the row from find_result(). The rows have static storage, so
 * a returned pointer stays valid for the whole run, and a code without a row gives null, which
 * callers have to test.
 */
#include "result_codes.h"

#include <cinttypes>
#include <cstdio>

namespace tansyflash {

namespace {

// The module's result codes (the texts it leaves in ZEPH_message come with each call).
constexpr ResultCode kResults[] = {
    {.code = 0x00000000, .name = "success", .meaning = "done"},
    {.code = 0x80000001, .name = "ZEPH_ERR_PLATFORM_CODE",
     .meaning = "the platform code of the firmware in the flash is not this board's"},
    {.code = 0x80000002, .name = "ZEPH_ERR_BOARD_ID", .meaning = "the firmware in the flash is not this board's"},
    {.code = 0x80000004, .name = "ZEPH_ERR_MAKER",
     .meaning = "the maker named by the firmware in the flash is not this board's"},
    {.code = 0x80000005, .name = "ZEPH_ERR_ID_BLOCK_TYPE",
     .meaning = "the identity block of the firmware in the flash is of an unknown type"},
    {.code = 0x80000009, .name = "ZEPH_ERR_VOLUME_MISSING",
     .meaning = "a firmware volume a partial update relies on is missing in the flash"},
    {.code = 0x80000010, .name = "ZEPH_ERR_NOT_FOUND",
     .meaning = "the identity block of the firmware in the flash cannot be found (or no ME manifest)"},
    {.code = 0x80000020, .name = "ZEPH_ERR_DRIVER",
     .meaning = "the flash window or a firmware buffer could not be reached"},
    {.code = 0x80000021, .name = "ZEPH_ERR_BUFFER_TOO_SMALL", .meaning = "the buffer is smaller than the flash"},
    {.code = 0x80000022, .name = "ZEPH_ERR_CALLER", .meaning = "the caller identifier is not admitted"},
    {.code = 0x80000040, .name = "ZEPH_ERR_FLASH_WRITE",
     .meaning = "some flash blocks could not be written: the flash may hold a partial image"},
    {.code = 0x80001000, .name = "ZEPH_ERR_CAPSULE_FORMAT", .meaning = "the capsule header is not the expected one"},
    {.code = 0x80001001, .name = "ZEPH_ERR_SECURE_LOAD",
     .meaning = "the capsule is not 0x1001000 bytes, or the firmware refused to load it"},
    {.code = 0x80001002, .name = "ZEPH_ERR_SECURITY",
     .meaning = "the firmware's secure flash is not available, or it rejected the capsule's signature"},
    {.code = 0xFFFFFFFF, .name = "unknown type", .meaning = "no such pre-check type"},
};

}  // namespace

// Codes are compared as whole values, not as bit masks: 0x80000003 finds no row although
// 0x80000001 and 0x80000002 both have one.
const ResultCode *find_result(uint32_t code) {
    for (const ResultCode &r : kResults)
        if (r.code == code) return &r;
    return nullptr;
}

std::string hex32(uint32_t value) {
    // Sixteen bytes hold the ten characters and the terminator; the zero padding turns 0x40 into
    // "0x00000040".
    char text[16];
    std::snprintf(text, sizeof text, "0x%08" PRIX32, value);
    return text;
}

std::string describe_result(uint32_t code) {
    // Answered before the lookup, because the table row would add ": done" to the word success.
    if (code == 0) return hex32(code) + " success";
    const ResultCode *r = find_result(code);
    return hex32(code) + (r ? std::string(" ") + r->name + ": " + r->meaning : std::string(" undocumented result"));
}

}  // namespace tansyflash
