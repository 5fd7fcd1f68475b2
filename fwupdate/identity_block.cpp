// The identity block exported to the host. Constant-initialised: nothing runs at load.
#include "fwupdate/tansy.h"

extern "C" {

// Same text as kBoardId in image_layout.h, as ZEPH_customer is the same as MAKER. The identity
// check compares the flash with those constants, not with these fields, so a change of board has
// to touch both.
TANSY_API char ZEPH_mb[24] = "NOVA-RIDGE-X900Q-R-K2";
TANSY_API char ZEPH_customer[8] = "ORVA";
TANSY_API char ZEPH_major_version[4] = "90";
TANSY_API char ZEPH_minor_version[4] = "34";
TANSY_API uint32_t ZEPH_hardware_compatible_version = 1;
TANSY_API char ZEPH_date[12] = "10/12/2023";
TANSY_API uint32_t ZEPH_flash_size = kFlashSize;
TANSY_API uint32_t ZEPH_caller_id = 0xFFFFFFFF;
TANSY_API char ZEPH_Model_String[24] = "NOVA RIDGE X900Q-R K2";
TANSY_API uint32_t ZEPH_systemflag = 6;
TANSY_API uint32_t ZEPH_pmbase = 0x1800;
TANSY_API uint32_t ZEPH_A_S5_Pkg = 7;
TANSY_API uint32_t ZEPH_logo = 1;
TANSY_API uint8_t ZEPH_product = 0;
TANSY_API uint32_t ZEPH_boot_block_version = 0;
TANSY_API uint32_t ZEPH_block_count = 0;
// SetMessage takes its limit from this array's size, terminator included.
TANSY_API char ZEPH_message[128] = "";

}  // extern "C"
