// The board's fan headers: which monitor bank drives each one and which Super I/O
// pins and PCH pads switch and sense its mode. Indexed by fan number 0-2.
#ifndef BOARD_FAN_HEADERS_H
#define BOARD_FAN_HEADERS_H

#include <stdint.h>

// Pin kinds of the select, sense and mode pins.
constexpr uint8_t kFanPinPchPad = 0;
constexpr uint8_t kFanPinSio = 2;
constexpr uint8_t kFanPinNone = 3;

constexpr uint8_t kFanHeaderTag = 0x66;
constexpr uint8_t kFanNoBank = 0x00;       // no header
constexpr uint8_t kFanInvalidBank = 0xFF;

struct FanHeader {
    uint8_t tag;
    uint8_t zero;
    uint8_t index;
    char name[16];
    uint8_t bank;          // hardware-monitor bank of the header's fan-control registers
    uint8_t channel;       // header number the low-speed switch items look for
    uint8_t selectPinKind;
    uint8_t selectPin;     // Super I/O pin number
    uint8_t sensePinKind;
    uint32_t sensePad;     // PCH pad code
    uint8_t sensePin;      // Super I/O pin number
    uint8_t switchSupported;
    uint8_t modePinKind;
    uint8_t modePin;       // Super I/O pin number
};

constexpr uint32_t kFanHeaderCount = 3;
extern const FanHeader kFanHeaders[kFanHeaderCount];

// The header of a fan number, or null past the table.
const FanHeader *FanHeaderOf(uint32_t fan);
// The first header with a non-zero bank and this channel, or null.
const FanHeader *FanHeaderOfChannel(uint8_t channel);

#endif
