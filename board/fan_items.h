// Fan control items: PWM/DC mode of the headers, the chassis headers' low-speed
// switches, the temperature sources of the fan curves, host-supplied temperatures
// and the GPU temperature slot.
#ifndef BOARD_FAN_ITEMS_H
#define BOARD_FAN_ITEMS_H

#include <stdint.h>

#include "items/item_model.h"

// Mode of a header from the firmware's fan settings: detect byte of
// "OrvaFanSetupFeatures", control byte of "OrvaVeerFanSetupData" (a width of 0 skips
// a read). Control 0: 1 if detect is 1, else 2; control 1: 1; control 2: 2; any other
// control leaves `mode` as it was.
void GetFanModeFromNVRAM(uint32_t featuresOffset, uint32_t featuresWidth, uint32_t dataOffset,
                         uint32_t dataWidth, uint8_t *mode);

// Programs the temperature sources of a fan's header. `source` 0xFFFFFFFF: multi mode
// with `first`, `second` and (when non-zero) `third`; otherwise `source` alone.
// Does nothing for a fan number past the header table, or without the Global Lock.
void VeerFanMultiSourceSelection(uint32_t source, uint32_t fan, uint32_t first, uint32_t second,
                                 uint32_t third);

// The register code of a temperature source item, 0xFF when it has none.
uint8_t FanSourceCode(uint32_t sourceId);

// Where a header's mode is kept in the firmware's fan settings.
struct FanModeParams {
    uint32_t featuresOffset;  // its detect byte in "OrvaFanSetupFeatures"
    uint32_t dataOffset;      // its control byte in "OrvaVeerFanSetupData"
    bool zeroBased;           // answers PWM 0 and DC 1 (else PWM 1 and DC 2)
};

// "CPU fan PWM-DC", "SYS fan PWM-DC", "AUX1 fan PWM-DC".
class C_FAN_AUTO_DETECT_ITEM : public C_ITEM_BASE {
public:
    using Params = FanModeParams;
    C_FAN_AUTO_DETECT_ITEM(const ItemDescriptor &d, const FanModeParams &settings)
        : C_ITEM_BASE(d), settings_(settings) {}
    void GetItem(ItemStatus *status) override;

private:
    const FanModeParams &settings_;
};

// The header a low-speed switch drives and its bit in the switch register.
struct FanSwitchParams {
    uint8_t channel;    // the header's channel (board/fan_headers.h)
    uint8_t headerBit;  // its bit in logical device 0x0D register 0xE1
    bool clearsAux;     // also clears bit 3 of register 0x2C
};

// "SYS Fan Low Speed Control Switch", "AUX1 Fan Low Speed Control Switch".
class C_FAN_EQ_MODE_ITEM : public C_ITEM_BASE {
public:
    using Params = FanSwitchParams;
    C_FAN_EQ_MODE_ITEM(const ItemDescriptor &d, const FanSwitchParams &fanSwitch)
        : C_ITEM_BASE(d), switchParams_(fanSwitch), switch_(0), mode_(0) {}
    void GetItem(ItemStatus *status) override;
    void SetItem(ItemStatus *status) override;

private:
    const FanSwitchParams &switchParams_;
    uint8_t switch_;  // last switch value received
    uint8_t mode_;    // last mode value received
};

// "SIO Fan Source": temperatures fed in by the host as fan-curve inputs.
class C_SIO_FAN_SOURCE_ITEM : public C_ITEM_BASE {
public:
    explicit C_SIO_FAN_SOURCE_ITEM(const ItemDescriptor &d) : C_ITEM_BASE(d) {}
    void SetItem(ItemStatus *status) override;
};

// "VEER FAN Multi Source Switch": the temperature sources of a header's fan curve,
// kept in the hidden source list of each fan number.
class C_FAN_MULTI_SOURCE_SWITCH : public C_ITEM_BASE {
public:
    explicit C_FAN_MULTI_SOURCE_SWITCH(const ItemDescriptor &d) : C_ITEM_BASE(d) {}
    void GetItem(ItemStatus *status) override;
    void SetItem(ItemStatus *status) override;
};

// Hidden list of up to sixteen source ids of one fan number (items 0x04070080 + fan).
class C_FAN_SOURCE_LIST : public C_ITEM_BASE {
public:
    static constexpr uint32_t kSlots = 16;
    static constexpr uint32_t kNoSource = 0xFFFFFFFF;
    static constexpr uint32_t kFirstId = 0x04070080;

    explicit C_FAN_SOURCE_LIST(const ItemDescriptor &d);
    void GetItem(ItemStatus *status) override;
    void SetItem(ItemStatus *status) override;

    // Accepted only below 16.
    void SetSourceCnt(uint32_t count);
    // Stored only when index < count.
    void SetSource(uint32_t index, uint32_t id);
    uint32_t GetSourceCnt();
    // The slot when index < count, else 0xFFFFFFFF.
    uint32_t GetSource(uint32_t index);

private:
    uint32_t Slot(uint32_t index) const { return index < kSlots ? sources_[index] : kNoSource; }
    uint8_t count_;
    uint32_t sources_[kSlots];
};

// "GPU Temperature": the value the host last wrote.
class C_GPU_TEMPERATURE_ITEM : public C_ITEM_BASE {
public:
    explicit C_GPU_TEMPERATURE_ITEM(const ItemDescriptor &d) : C_ITEM_BASE(d), value_(0xFFFFFFFF) {}
    void GetItem(ItemStatus *status) override;
    void SetItem(ItemStatus *status) override;

private:
    uint32_t value_;
};

#endif
