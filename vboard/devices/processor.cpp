// The processor model: ratio and power MSRs built from the profile, the
// overclocking mailbox and the graphics ratio bytes.
#include "vboard/devices/processor.h"

#include <stdexcept>

#include "vboard/board_build.h"

namespace vboard {

// ---- VfWord ---------------------------------------------------------------------

VfWord VfWord::decode(uint32_t word) {
    // Splits the word without judging it; encode() is the inverse, so a decoded word can be edited
    // and packed again.
    VfWord v;
    v.max_ratio = static_cast<uint8_t>(MaxRatio::Get(word));
    v.target_code = Target::Get(word);
    v.mode = Mode::Get(word);
    v.offset_code = Offset::Get(word);
    return v;
}

uint32_t VfWord::encode() const {
    return Offset::With(Mode::With(Target::With(MaxRatio::Make(max_ratio), target_code), mode),
                        offset_code);
}

// Adding 512, half the divisor, rounds to the nearest: code 1229 gives 1229512 / 1024 = 1200 mV.
int VfWord::target_mv() const { return static_cast<int>((target_code * 1000 + 512) / 1024); }

int VfWord::offset_mv() const {
    // Sign extension of the 11-bit code: 0x7CD has bit 10 set, so it becomes 1997 - 2048 = -51.
    const int code = OffsetSign::IsSet(offset_code) ? static_cast<int>(offset_code) - 0x800
                                                    : static_cast<int>(offset_code);
    // Division truncates toward zero, so the magnitude is rounded and the sign put back
    // afterwards. Code -51 gives 51512 / 1024 = 50, hence -50 mV, the mirror of +51.
    const int magnitude = code < 0 ? -code : code;
    const int mv = (magnitude * 1000 + 512) / 1024;
    return code < 0 ? -mv : mv;
}

VfWord VfWord::from_mv(uint8_t ratio, int target_mv, bool mode, int offset_mv) {
    VfWord v;
    v.max_ratio = ratio;
    // The inverse of target_mv(), with 500 as half of the divisor: 1200 mV gives 1229300 / 1000 =
    // 1229. Make and Get together hold the code to the field's 12 bits.
    v.target_code = Target::Get(Target::Make(static_cast<uint32_t>((target_mv * 1024 + 500) / 1000)));
    v.mode = mode;
    const int magnitude = offset_mv < 0 ? -offset_mv : offset_mv;
    const int code = (magnitude * 1024 + 500) / 1000;
    // The field keeps the low 11 bits of the negative number, which is its two's complement code:
    // -50 mV gives magnitude 51, then -51, stored as 0x7CD.
    v.offset_code = Offset::Get(Offset::Make(static_cast<uint32_t>(offset_mv < 0 ? -code : code)));
    return v;
}

// ---- mailbox --------------------------------------------------------------------

OcDomain *Processor::domain(uint8_t id) {
    // The pointer leads into the map, so callers can change the live domain through it, but must
    // not keep it across build(), which replaces the map.
    auto it = domains_.find(id);
    return it == domains_.end() ? nullptr : &it->second;
}

void Processor::set_domain_vf(uint8_t id, uint32_t word) {
    // An id without a domain is ignored; nothing is created for it.
    if (OcDomain *d = domain(id)) d->vf = word;
}

void Processor::fail_command(uint8_t command, uint8_t completion, int domain) {
    // Command 0x11 for domain 2 has the key 0x1102, and for any domain 0x11FF. A second call with
    // the same key replaces the completion code.
    failures_[command << 8 | (domain < 0 ? 0xFF : domain & 0xFF)] = completion;
}

void Processor::set_interference(const std::string &halves, unsigned after_reads) {
    // Checked before anything is stored, so a rejected value leaves the earlier setting in place.
    if (!halves.empty() && halves != "low" && halves != "high" && halves != "both")
        throw std::runtime_error("cpu: interference must be low, high or both, not " + halves);
    interference_ = halves;
    interference_after_ = after_reads;
}

MailboxCommand Processor::run(uint64_t image) {
    MailboxCommand c;
    c.command = ProcessorMailbox::command(image);
    c.param1 = ProcessorMailbox::param1(image);
    c.param2 = ProcessorMailbox::param2(image);
    c.data_in = ProcessorMailbox::data(image);
    // Looked up for every command, but null matters only to the capability and VF commands; the
    // FIVR and AVX words belong to the whole processor.
    OcDomain *d = domain(c.param1);
    uint8_t completion = ProcessorMailbox::kSuccess;
    switch (c.command) {
    case kCmdCapabilities:
        if (!d) {
            completion = ProcessorMailbox::kUnknownDomain;
            break;
        }
        // Packs the limit and three flags: limit 85 (0x55) with all flags set answers 0x755.
        c.data_out = OcCapabilities::VoltageOffset::With(
            OcCapabilities::VoltageOverrides::With(
                OcCapabilities::RatioOc::With(OcCapabilities::RatioLimit::Make(d->ratio_limit),
                                              d->ratio_oc),
                d->voltage_overrides),
            d->voltage_offset);
        break;
    case kCmdGetVf:
        if (!d) completion = ProcessorMailbox::kUnknownDomain;
        else c.data_out = d->vf;
        break;
    case kCmdSetVf:
        // The word is stored as sent and data_out stays 0, so a caller has to issue kCmdGetVf to
        // see what was kept.
        if (!d) completion = ProcessorMailbox::kUnknownDomain;
        else d->vf = c.data_in;
        break;
    case kCmdGetFivr: c.data_out = fivr_; break;
    // The mask keeps bits 2 and 3: writing 0x0F stores 0x0C. Only this command masks; build() and
    // set_fivr() store their word whole.
    case kCmdSetFivr: fivr_ = c.data_in & FivrControl::kMask; break;
    case kCmdAvx:
        // The read and the write share the command word: a zero data word reads
        // (the offset's word always carries a set bit outside the offset field).
        c.data_out = avx_;
        // data_out was taken before this, so a write answers with the previous word.
        if (c.data_in != 0) avx_ = c.data_in;
        break;
    default: completion = ProcessorMailbox::kUnknownCommand; break;
    }
    // This comes after the switch, so a configured failure replaces only the answer; a set command
    // has already stored its word. The entry for the exact domain wins over the one for any
    // domain.
    auto fail = failures_.find(c.command << 8 | c.param1);
    if (fail == failures_.end()) fail = failures_.find(c.command << 8 | 0xFF);
    if (fail != failures_.end()) {
        completion = fail->second;
        c.data_out = 0;
    }
    c.completion = completion;
    return c;
}

// A read passes through up to three stages: stuck, busy, then done. Reads have side effects here,
// since they alone count down the busy polls and trigger the interference.
bool Processor::mailbox_read(uint64_t &value) {
    if (stuck_) {
        value = reg_ | ProcessorMailbox::kRunBit;
        return true;
    }
    if (busy_left_ > 0) {
        // With busy_polls 2, the first two reads return the written image with the run bit set and
        // the third returns the answer.
        --busy_left_;
        value = written_ | ProcessorMailbox::kRunBit;
        return true;
    }
    value = reg_;
    // The value was copied first, so the read that reaches the count still returns the true answer
    // and the next one shows the change. With the default of 2, reads one and two agree and the
    // third differs. The count moves on, so this happens once per command.
    if (++done_reads_ == interference_after_ && !interference_.empty()) {
        // Another agent's command lands in the register.
        if (interference_ != "high") reg_ ^= 0x5A5AA5A5u;
        // "both" passes this test and the one above. XOR makes sure the bits differ from the
        // answer: completion 0x00 becomes 0xFF.
        if (interference_ != "low") reg_ ^= ProcessorMailbox::Command::kMask;
    }
    return true;
}

bool Processor::mailbox_write(uint64_t value) {
    // Only reads lower busy_left_, so a caller that does not poll to the end finds its next
    // command dropped.
    if (stuck_ || busy_left_ > 0 || !(value & ProcessorMailbox::kRunBit)) return true;  // ignored
    written_ = value;
    // The command takes effect here, during the write; the busy polls only delay when reads show
    // the answer.
    const MailboxCommand c = run(value);
    commands_.push_back(c);
    // The answer holds just the data and the completion code, so the run bit and both parameters
    // read as zero.
    reg_ = ProcessorMailbox::answer(c.completion, c.data_out);
    busy_left_ = busy_polls_;
    done_reads_ = 0;
    return true;
}

// ---- build ----------------------------------------------------------------------

Json processor_defaults() {
    // The keys under "domains" are the ids that commands pass in param1, and each "ratios" entry
    // becomes one byte of a ratio limit MSR.
    return Json::parse(R"({
      "customized_ratio": true,
      "max_non_turbo_ratio": 30,
      "min_ratio": 8,
      "flex_ratio": 0,
      "oc_bins": 7,
      "turbo": true,
      "base_clock_khz": 100000,
      "p_cores": { "count": 8, "ratios": [57, 57, 55, 55, 55, 55, 55, 55] },
      "e_cores": { "present": true, "count": 16, "base_ratio": 22,
                   "ratios": [43, 43, 43, 43, 43, 43, 43, 43] },
      "ring": { "overclocking": true, "max_ratio": 49, "min_ratio": 8 },
      "graphics": { "present": true, "ratio_limit": "0xFF", "max_ratio": 33 },
      "domains": {
        "0": { "ratio_limit": 85, "ratio_oc": true, "voltage_overrides": true, "voltage_offset": true, "vf": "0x39" },
        "1": { "ratio_limit": 60, "ratio_oc": true, "voltage_overrides": true, "voltage_offset": true, "vf": "0x00" },
        "2": { "ratio_limit": 83, "ratio_oc": true, "voltage_overrides": true, "voltage_offset": true, "vf": "0x31" },
        "4": { "ratio_limit": 0, "ratio_oc": false, "voltage_overrides": true, "voltage_offset": true, "vf": "0x00" },
        "5": { "ratio_limit": 0, "ratio_oc": false, "voltage_overrides": true, "voltage_offset": true, "vf": "0x00" }
      },
      "fivr": "0x08",
      "avx": "0x01",
      "ap_data": true,
      "mailbox": { "busy_polls": 0, "stuck": false, "fail": {}, "interference": "",
                   "interference_after_reads": 2 }
    })");
}

namespace {

// Entry 0 lands in the lowest byte: 57, 57 and six times 55 give 0x3737373737373939. Entries past
// the eighth are ignored, and missing ones leave zero bytes.
uint64_t group_bytes(const Json &ratios, bool present) {
    uint64_t v = 0;
    if (!present) return 0;
    for (unsigned i = 0; i < ratios.size() && i < 8; ++i)
        v = WithRegByte(v, i, static_cast<uint8_t>(to_u64(ratios[i])));
    return v;
}

}  // namespace

void build_processor(Board &board, const Json &section) { board.processor().build(board, section); }

// Starts from a fresh Processor, so the command log and any fault set through the setters are gone
// after each build; tests must set faults afterwards.
void Processor::build(Board &board, const Json &s) {
    *this = Processor{};
    const Json &p = s["p_cores"], &e = s["e_cores"], &ring = s["ring"], &gt = s["graphics"];
    const bool e_present = e["present"].get<bool>();
    const bool ring_oc = ring["overclocking"].get<bool>();
    graphics_ = gt["present"].get<bool>();
    p_cores_ = static_cast<unsigned>(to_u64(p["count"]));
    e_cores_ = e_present ? static_cast<unsigned>(to_u64(e["count"])) : 0;
    base_clock_khz_ = static_cast<uint32_t>(to_u64(s["base_clock_khz"]));

    for (const auto &[key, d] : s["domains"].items()) {
        // A null entry declares no domain, and commands that name it answer kUnknownDomain.
        if (d.is_null()) continue;
        // Base 0 lets the key be decimal or 0x-prefixed hex.
        const uint8_t id = static_cast<uint8_t>(std::stoul(key, nullptr, 0));
        if (id == 1 && !graphics_) continue;  // no graphics domain without graphics
        OcDomain dom;
        dom.ratio_limit = static_cast<uint8_t>(to_u64(d["ratio_limit"]));
        dom.ratio_oc = d["ratio_oc"].get<bool>();
        dom.voltage_overrides = d["voltage_overrides"].get<bool>();
        dom.voltage_offset = d["voltage_offset"].get<bool>();
        dom.vf = static_cast<uint32_t>(to_u64(d["vf"]));
        // Domain 2 follows the ring's own switch: with ring overclocking off, its "ratio_oc" entry
        // is overruled.
        if (id == 2 && !ring_oc) dom.ratio_oc = false;
        domains_[id] = dom;
    }
    fivr_ = static_cast<uint32_t>(to_u64(s["fivr"]));
    avx_ = static_cast<uint32_t>(to_u64(s["avx"]));
    const Json &mb = s["mailbox"];
    busy_polls_ = static_cast<unsigned>(to_u64(mb["busy_polls"]));
    stuck_ = mb["stuck"].get<bool>();
    for (const auto &[key, code] : mb["fail"].items()) {
        // "0x10" fails the command for every domain, "0x10/2" for domain 2 only.
        const size_t slash = key.find('/');
        // -1 is what fail_command() takes as any domain.
        const int domain_id = slash == std::string::npos ? -1 : static_cast<int>(std::stoul(key.substr(slash + 1), nullptr, 0));
        fail_command(static_cast<uint8_t>(std::stoul(key.substr(0, slash), nullptr, 0)),
                     static_cast<uint8_t>(to_u64(code)), domain_id);
    }
    set_interference(mb["interference"].get<std::string>(),
                     static_cast<unsigned>(to_u64(mb["interference_after_reads"])));

    // The registers; one the profile's "msr" section names keeps its raw value.
    auto msr = [&board](uint32_t index, uint64_t value) {
        // The test works only if the profile's raw values are in board.msrs before this build
        // runs.
        if (!board.msrs.has(index)) board.msrs.set(index, value);
    };
    // The defaults 30, true and 8 land in bits 15:8, 28 and 47:40, giving 0x0000080010001E00.
    msr(kPlatformInfo,
        PlatformInfo::MinRatio::With(
            PlatformInfo::CustomizedRatio::With(
                PlatformInfo::MaxNonTurboRatio::Make(to_u64(s["max_non_turbo_ratio"])),
                s["customized_ratio"].get<bool>()),
            to_u64(s["min_ratio"])));
    // Cut to the field's 8 bits before the test for zero, so the enable bit agrees with the ratio
    // stored: 256 becomes 0 and leaves the override disabled.
    const uint64_t flex = FlexRatio::Ratio::Get(FlexRatio::Ratio::Make(to_u64(s["flex_ratio"])));
    msr(kFlexRatio, FlexRatio::OcBins::With(FlexRatio::Enable::With(FlexRatio::Ratio::Make(flex), flex != 0),
                                            to_u64(s["oc_bins"])));
    // The bit has the opposite sense of the profile key: "turbo": true leaves bit 38 clear.
    msr(kMiscEnable, MiscEnable::TurboDisable::With(MiscEnable::kPowerOn, !s["turbo"].get<bool>()));
    msr(kPCoreRatioLimit, group_bytes(p["ratios"], true));
    msr(kECoreRatioLimit, group_bytes(e["ratios"], e_present));
    msr(kRingRatioLimit, RingRatioLimit::MinRatio::With(RingRatioLimit::MaxRatio::Make(to_u64(ring["max_ratio"])),
                                                        to_u64(ring["min_ratio"])));
    // The handlers capture this, so the Processor must stay at its address while the board uses
    // them. A pinned raw value gets no handlers, and the mailbox model is then out of play.
    if (!board.msrs.has(ProcessorMailbox::kMsr))
        board.msrs.handle(ProcessorMailbox::kMsr,
                          {[this](uint64_t &v) { return mailbox_read(v); },
                           [this](uint64_t v) { return mailbox_write(v); }});

    // Graphics: the ratio bytes, and the device on the host bridge.
    board.memory.add_region("processor graphics", kGtRatioLimit & ~0xFFFull, 0x1000);
    // Without graphics both bytes read 0xFF, whatever the profile's "graphics" section says.
    const uint8_t limit = graphics_ ? static_cast<uint8_t>(to_u64(gt["ratio_limit"])) : 0xFF;
    const uint8_t max = graphics_ ? static_cast<uint8_t>(to_u64(gt["max_ratio"])) : 0xFF;
    board.memory.write(kGtRatioLimit, &limit, 1);
    board.memory.write(kGtMaxRatio, &max, 1);
    if (!graphics_) {
        // write32() ignores absent functions, so the PCI functions have to be added before this
        // build for the two writes to count.
        board.pci.write32(2, 0, 0x00, 0xFFFFFFFF);  // the function no longer answers
        // Read, change and write back, so that only bit 4 is cleared and the register's other bits
        // survive.
        board.pci.write32(0, 0, 0x54, board.pci.read32(0, 0, 0x54) & ~0x10u);
    }
}

}  // namespace vboard
