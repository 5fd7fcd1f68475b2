// The profile and power-management items of libBrindle.so as a host reaches them:
// the board set up first, then the module loaded, then the registered callbacks.
#ifndef TESTS_CPU_PROFILE_MODULE_H
#define TESTS_CPU_PROFILE_MODULE_H

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "firmware/firmware_board.h"

namespace profiletest {

using fwtest::Board;
using fwtest::Json;
using vboard::variable_store;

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

struct Status {
    uint32_t word[8] = {};
    uint32_t &status() { return word[0]; }
    uint32_t &value() { return word[2]; }
    uint32_t &operation() { return word[3]; }
};

class ProfileModule : public ::testing::Test {
protected:
    Board &Load(const Json &overrides = Json::object()) {
        Board &b = fwtest::Fresh(overrides);
        module_ = dlopen(BUILD_LIB_DIR "/libBrindle.so", RTLD_NOW | RTLD_LOCAL);
        EXPECT_NE(module_, nullptr) << dlerror();
        return b;
    }
    Board &Load(const char *overrides) { return Load(Json::parse(overrides)); }

    static bool Registered(uint32_t id) { return Board::get().registry.find(id) >= 0; }

    Status Get(uint32_t id, uint32_t value = 0) {
        Status s;
        s.value() = value;
        Call(id, s, false);
        return s;
    }
    Status Set(uint32_t id, uint32_t value, uint32_t operation = 1) {
        Status s;
        s.value() = value;
        s.operation() = operation;
        Call(id, s, true);
        return s;
    }

    // The mailbox requests since `from`.
    static std::vector<vboard::MailboxRequest> RequestsSince(size_t from) {
        const auto &all = variable_store().requests;
        return std::vector<vboard::MailboxRequest>(all.begin() + from, all.end());
    }
    static size_t Writes(const std::vector<vboard::MailboxRequest> &requests) {
        size_t n = 0;
        for (const auto &r : requests) n += r.command == kWriteField;
        return n;
    }

private:
    void Call(uint32_t id, Status &s, bool set) {
        const Board &b = Board::get();
        const long index = b.registry.find(id);
        ASSERT_GE(index, 0) << std::hex << id << " is not registered";
        if (set)
            b.registry.set(index, s.word);
        else
            b.registry.get(index, s.word);
    }
    void *module_ = nullptr;
};

}  // namespace profiletest

#endif
