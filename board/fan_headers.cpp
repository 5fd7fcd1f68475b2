/*
 * Holds the board's constant fan-header table and two lookups that hand out pointers into it. One
 * lookup takes the fan number as the table position, the other searches by channel; both answer
 * null when nothing fits.
 */
#include "board/fan_headers.h"

// FanHeaderOf goes by position, not by the index field, so entry order must stay equal to the fan
// numbers.
const FanHeader kFanHeaders[kFanHeaderCount] = {
    {.tag = kFanHeaderTag, .zero = 0, .index = 0, .name = "CPU Fan", .bank = 2, .channel = 0,
     .selectPinKind = 0, .selectPin = 0, .sensePinKind = kFanPinPchPad, .sensePad = 0,
     .sensePin = 0, .switchSupported = 0, .modePinKind = 0, .modePin = 0},
    {.tag = kFanHeaderTag, .zero = 0, .index = 1, .name = "Chassis Fan 1", .bank = 1, .channel = 1,
     .selectPinKind = kFanPinSio, .selectPin = 50, .sensePinKind = kFanPinPchPad,
     .sensePad = 0x080B000D, .sensePin = 13, .switchSupported = 2, .modePinKind = kFanPinSio,
     .modePin = 52},
    {.tag = kFanHeaderTag, .zero = 0, .index = 2, .name = "Chassis Fan 2", .bank = 8, .channel = 3,
     .selectPinKind = kFanPinSio, .selectPin = 26, .sensePinKind = kFanPinPchPad,
     .sensePad = 0x08070011, .sensePin = 17, .switchSupported = 2, .modePinKind = kFanPinSio,
     .modePin = 27},
};

const FanHeader *FanHeaderOf(uint32_t fan) {
    return fan < kFanHeaderCount ? &kFanHeaders[fan] : nullptr;
}

const FanHeader *FanHeaderOfChannel(uint8_t channel) {
    // Channels differ from positions: channel 3 is entry 2, and channel 2 matches nothing.
    for (const FanHeader &h : kFanHeaders)
        if (h.bank != kFanNoBank && h.channel == channel) return &h;
    return nullptr;
}
