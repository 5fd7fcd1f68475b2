// The processor: a hybrid processor with P-core and E-core groups, its ratio and power
// MSRs, the overclocking mailbox in MSR 0x150 with per-domain state, and the
// processor graphics ratio bytes at 0xFEDC5994 / 0xFEDC5998. Profile key "cpu".
//
// A register named in the profile's generic "msr" section keeps that raw value (and
// no behaviour): the profile pins it over the model.
//
// Deliverable counterparts: cpu/oc_mailbox.h (MSR 0x150), cpu/vf_settings.h (the
// command data words), cpu/ratio_msrs.h (0xCE, 0x194, 0x1A0, 0x1AD, 0x650, 0x620).
#ifndef VBOARD_PROCESSOR_H
#define VBOARD_PROCESSOR_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/reg_field.h"

namespace vboard {

// MSR 0x150 image, as the processor decodes it.
struct ProcessorMailbox {
    static constexpr uint32_t kMsr = 0x150;
    using Data = RegField<uint64_t, 0, 31>;
    using Command = RegField<uint64_t, 32, 39>;  // answered: the completion code
    using Param1 = RegField<uint64_t, 40, 47>;
    using Param2 = RegField<uint64_t, 48, 55>;
    using Run = RegBit<uint64_t, 63>;
    static constexpr uint64_t kRunBit = Run::kMask;
    static uint32_t data(uint64_t image) { return static_cast<uint32_t>(Data::Get(image)); }
    static uint8_t command(uint64_t image) { return static_cast<uint8_t>(Command::Get(image)); }
    static uint8_t param1(uint64_t image) { return static_cast<uint8_t>(Param1::Get(image)); }
    static uint8_t param2(uint64_t image) { return static_cast<uint8_t>(Param2::Get(image)); }
    static uint64_t answer(uint8_t completion, uint32_t data) {
        return Command::With(Data::Make(data), completion);
    }
    // Completion codes the processor answers.
    static constexpr uint8_t kSuccess = 0x00;
    static constexpr uint8_t kUnknownCommand = 0x01;
    static constexpr uint8_t kUnknownDomain = 0x04;
};

// The voltage/frequency data word of commands 0x10/0x11: ratio 7:0, target 19:8
// (1/1024 V), mode 20, offset 31:21 (signed, 1/1024 V).
struct VfWord {
    using MaxRatio = RegField<uint32_t, 0, 7>;
    using Target = RegField<uint32_t, 8, 19>;
    using Mode = RegBit<uint32_t, 20>;
    using Offset = RegField<uint32_t, 21, 31>;
    using OffsetSign = RegBit<uint32_t, 10>;  // of the offset code

    uint8_t max_ratio = 0;
    uint32_t target_code = 0;
    bool mode = false;
    uint32_t offset_code = 0;  // 11 bits, two's complement

    static VfWord decode(uint32_t word);
    uint32_t encode() const;
    // Millivolts, rounded to the nearest.
    int target_mv() const;
    int offset_mv() const;
    static VfWord from_mv(uint8_t ratio, int target_mv, bool mode, int offset_mv);
};

// One command as the processor carried it out.
struct MailboxCommand {
    uint8_t command = 0, param1 = 0, param2 = 0;
    uint32_t data_in = 0;
    uint8_t completion = 0;
    uint32_t data_out = 0;
};

struct OcDomain {
    uint8_t ratio_limit = 0;  // highest ratio the domain can be set to
    bool ratio_oc = false;
    bool voltage_overrides = false;
    bool voltage_offset = false;
    uint32_t vf = 0;  // the domain's voltage/frequency data word
};

// The answer of command 0x01 (capabilities) for a domain.
struct OcCapabilities {
    using RatioLimit = RegField<uint32_t, 0, 7>;
    using RatioOc = RegBit<uint32_t, 8>;
    using VoltageOverrides = RegBit<uint32_t, 9>;
    using VoltageOffset = RegBit<uint32_t, 10>;
};

// The ratio and power MSRs as the processor lays them out. Their counterparts on the
// deliverable side: cpu/ratio_msrs.h.
struct PlatformInfo {  // 0xCE
    using MaxNonTurboRatio = RegField<uint64_t, 8, 15>;
    using CustomizedRatio = RegBit<uint64_t, 28>;
    using MinRatio = RegField<uint64_t, 40, 47>;
};
struct FlexRatio {  // 0x194
    using Ratio = RegField<uint64_t, 8, 15>;
    using Enable = RegBit<uint64_t, 16>;
    using OcBins = RegField<uint64_t, 17, 19>;
};
struct MiscEnable {  // 0x1A0
    static constexpr uint64_t kPowerOn = 0x850089;
    using TurboDisable = RegBit<uint64_t, 38>;
};
struct RingRatioLimit {  // 0x620
    using MaxRatio = RegField<uint64_t, 0, 6>;
    using MinRatio = RegField<uint64_t, 8, 14>;
};
// The FIVR word of commands 0x14/0x15: only these bits are kept.
using FivrControl = RegField<uint32_t, 2, 3>;

class Processor {
public:
    // Register indices.
    static constexpr uint32_t kPlatformInfo = 0xCE;
    static constexpr uint32_t kFlexRatio = 0x194;
    static constexpr uint32_t kMiscEnable = 0x1A0;
    static constexpr uint32_t kPCoreRatioLimit = 0x1AD;
    static constexpr uint32_t kECoreRatioLimit = 0x650;
    static constexpr uint32_t kRingRatioLimit = 0x620;
    static constexpr uint64_t kGtRatioLimit = 0xFEDC5994;
    static constexpr uint64_t kGtMaxRatio = 0xFEDC5998;
    static constexpr uint8_t kCmdCapabilities = 0x01, kCmdGetVf = 0x10, kCmdSetVf = 0x11,
                             kCmdGetFivr = 0x14, kCmdSetFivr = 0x15, kCmdAvx = 0x1A;

    // Inspection.
    const std::vector<MailboxCommand> &commands() const { return commands_; }
    void clear_commands() { commands_.clear(); }
    OcDomain *domain(uint8_t id);  // null when the processor has no such domain
    uint32_t fivr() const { return fivr_; }
    uint32_t avx() const { return avx_; }
    unsigned p_cores() const { return p_cores_; }
    unsigned e_cores() const { return e_cores_; }
    bool graphics() const { return graphics_; }
    uint32_t base_clock_khz() const { return base_clock_khz_; }

    // Set-up and faults (also settable from the profile's "cpu"."mailbox").
    void set_domain_vf(uint8_t id, uint32_t word);
    void set_fivr(uint32_t word) { fivr_ = word; }
    void set_avx(uint32_t word) { avx_ = word; }
    // Reads show the run bit for this many polls after a command is written.
    void set_busy_polls(unsigned polls) { busy_polls_ = polls; }
    // The run bit never clears (and commands written are never carried out).
    void set_stuck(bool stuck) { stuck_ = stuck; }
    // Answers `command` (for one domain, or any when domain < 0) with `completion`.
    void fail_command(uint8_t command, uint8_t completion, int domain = -1);
    // Another agent changes the register after the `after_reads`-th read that finds
    // a command done: "low", "high", "both" halves, or "" for none.
    void set_interference(const std::string &halves, unsigned after_reads = 2);

    // Board side of MSR 0x150.
    bool mailbox_read(uint64_t &value);
    bool mailbox_write(uint64_t value);
    // Builds the processor from the profile's "cpu" section (at every reset).
    void build(class Board &board, const nlohmann::json &section);

private:
    MailboxCommand run(uint64_t image);

    std::map<uint8_t, OcDomain> domains_;
    std::vector<MailboxCommand> commands_;
    std::map<int, uint8_t> failures_;  // command << 8 | domain (domain 0xFF: any)
    uint32_t fivr_ = 0, avx_ = 0;
    unsigned p_cores_ = 0, e_cores_ = 0;
    bool graphics_ = true;
    uint32_t base_clock_khz_ = 100000;
    unsigned busy_polls_ = 0;
    bool stuck_ = false;
    std::string interference_;
    unsigned interference_after_ = 2;

    uint64_t reg_ = 0;         // what a read returns once the processor is done
    uint64_t written_ = 0;     // the image being worked on
    unsigned busy_left_ = 0;   // reads still showing the run bit
    unsigned done_reads_ = 0;  // reads since the last command finished
};

}  // namespace vboard

#endif
