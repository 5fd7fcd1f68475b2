// The update module's exports: the identity block, the five entry points, the update
// flags and the result codes the host sees.
#ifndef FWUPDATE_TANSY_H
#define FWUPDATE_TANSY_H

#include <stdint.h>

#include "winapi.h"

#if defined(_WIN32)
#define TANSY_API __declspec(dllexport)
#else
#define TANSY_API __attribute__((visibility("default")))
#endif

extern "C" {

// Identity block (host-readable; the module writes only the block count and the message).
TANSY_API extern char ZEPH_mb[24];
TANSY_API extern char ZEPH_customer[8];
TANSY_API extern char ZEPH_major_version[4];
TANSY_API extern char ZEPH_minor_version[4];
TANSY_API extern uint32_t ZEPH_hardware_compatible_version;
TANSY_API extern char ZEPH_date[12];
TANSY_API extern uint32_t ZEPH_flash_size;
TANSY_API extern uint32_t ZEPH_caller_id;
TANSY_API extern char ZEPH_Model_String[24];
TANSY_API extern uint32_t ZEPH_systemflag;
TANSY_API extern uint32_t ZEPH_pmbase;
TANSY_API extern uint32_t ZEPH_A_S5_Pkg;
TANSY_API extern uint32_t ZEPH_logo;
TANSY_API extern uint8_t ZEPH_product;
TANSY_API extern uint32_t ZEPH_boot_block_version;
TANSY_API extern uint32_t ZEPH_block_count;
TANSY_API extern char ZEPH_message[128];

TANSY_API uint32_t CDECLCALL ZEPH_check_bios_sw_version(void);
TANSY_API uint32_t CDECLCALL ZEPH_check_bios_image(uint8_t *image, void *callback, uint32_t flags);
TANSY_API uint32_t CDECLCALL ZEPH_update_bios_firmware(uint8_t *image, void *callback,
                                                      uint32_t flags);
TANSY_API uint32_t CDECLCALL ZEPH_get_bios_image(uint8_t *buffer, uint32_t *size);
TANSY_API uint32_t CDECLCALL ZEPH_platform_specific_update_pre_check(uint32_t type,
                                                                    uint32_t *result);

}  // extern "C"

// Update flags (third argument of the check and the update).
constexpr uint32_t FLAG_NO_PLATFORM_CHECK = 0x00000008;
constexpr uint32_t FLAG_RUNTIME_VERIFY = 0x00000010;
constexpr uint32_t FLAG_PARTIAL = 0x00000100;
constexpr uint32_t FLAG_WRITE_FV_BACKUP = 0x00000400;
constexpr uint32_t FLAG_CLEAR_NVRAM = 0x00000800;
constexpr uint32_t FLAG_WRITE_US_MAIN = 0x00001000;
constexpr uint32_t FLAG_NO_VOLUME_CHECK = 0x00002000;
constexpr uint32_t FLAG_SET_FTM_ACTIVE = 0x00008000;
constexpr uint32_t FLAG_VALIDATE_ONLY = 0x80000000;

// Result codes.
constexpr uint32_t ZEPH_OK = 0;
constexpr uint32_t ZEPH_ERR_PLATFORM_CODE = 0x80000001;
constexpr uint32_t ZEPH_ERR_BOARD_ID = 0x80000002;
constexpr uint32_t ZEPH_ERR_MAKER = 0x80000004;
constexpr uint32_t ZEPH_ERR_ID_BLOCK_TYPE = 0x80000005;
constexpr uint32_t ZEPH_ERR_VOLUME_MISSING = 0x80000009;
constexpr uint32_t ZEPH_ERR_NOT_FOUND = 0x80000010;
constexpr uint32_t ZEPH_ERR_DRIVER = 0x80000020;
constexpr uint32_t ZEPH_ERR_BUFFER_TOO_SMALL = 0x80000021;
constexpr uint32_t ZEPH_ERR_CALLER = 0x80000022;
// Blocks still differ from the image after their retries: the flash holds a partial image.
constexpr uint32_t ZEPH_ERR_FLASH_WRITE = 0x80000040;
constexpr uint32_t ZEPH_ERR_CAPSULE_FORMAT = 0x80001000;
constexpr uint32_t ZEPH_ERR_SECURE_LOAD = 0x80001001;
constexpr uint32_t ZEPH_ERR_SECURITY = 0x80001002;
constexpr uint32_t ZEPH_PRECHECK_UNKNOWN_TYPE = 0xFFFFFFFF;

constexpr uint32_t ZEPH_SOFTWARE_VERSION = 4;
constexpr uint32_t kFlashSize = 0x01000000;

#endif
