// The profile and power-management items of libBrindle.so as a host reaches them:
// the board set up first, then the module loaded, then the registered callbacks.
#ifndef TESTS_CPU_PROFILE_MODULE_H
#define TESTS_CPU_PROFILE_MODULE_H

#include <cstdint>
#include <cstdio>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "firmware/firmware_board.h"
#include "support/module_host.h"

namespace profiletest {

using fwtest::Board;
using fwtest::Json;

constexpr uint32_t kOk = 1, kOkAtDefault = 0x21;
constexpr uint32_t kReadField = 0x80000006, kWriteField = 0x80000007;

// Item ids.
constexpr uint32_t kOcProfileHeader = 0x090600A0;
constexpr uint32_t kCustomizedRatio = 0x09060001;
constexpr uint32_t kLumenOverclocking = 0x09080000;
constexpr uint32_t kPowerHeader = 0x0B0600A0;
constexpr uint32_t kSystemPerformance = 0x0B060001;
constexpr uint32_t kTurboProfile = 0x0B060024;
constexpr uint32_t kPowerSave = 0x0B060055;
constexpr uint32_t kCpuHeader = 0x030600A0;

// MSR 0xCE with only the programmable-ratio bit set, as the generic MSR section
// gives it to the board.
constexpr const char *kProgrammableRatios = "0x10000000";

using testsupport::Status;

class ProfileModule : public testsupport::ModuleHost {
protected:
    // The mailbox requests since `from`.
    static std::vector<vboard::MailboxRequest> RequestsSince(size_t from) {
        const auto &all = vboard::Board::get().variables().requests;
        return std::vector<vboard::MailboxRequest>(all.begin() + from, all.end());
    }
    static size_t Writes(const std::vector<vboard::MailboxRequest> &requests) {
        size_t n = 0;
        for (const auto &r : requests) n += r.command == kWriteField;
        return n;
    }
};

}  // namespace profiletest

#endif
