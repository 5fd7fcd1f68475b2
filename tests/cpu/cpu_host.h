// A host for libBrindle.so's CPU tuning items: loads the module on a configured
// board and calls the registered callbacks.
#ifndef TESTS_CPU_CPU_HOST_H
#define TESTS_CPU_CPU_HOST_H

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>

#include "cpu_board.h"

namespace cputest {

struct Status {
    uint32_t word[8] = {};
    uint32_t &status() { return word[0]; }
    uint32_t &value() { return word[2]; }
    uint32_t &operation() { return word[3]; }
    uint32_t &length() { return word[6]; }
    void set_data(void *p) { word[7] = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }
};

class CpuModule : public ::testing::Test {
protected:
    Board &Load(const Json &overrides = Json::object()) {
        Board &b = Fresh(overrides);
        module_ = dlopen(BUILD_LIB_DIR "/libBrindle.so", RTLD_NOW | RTLD_LOCAL);
        EXPECT_NE(module_, nullptr) << dlerror();
        return b;
    }
    Board &Load(const char *overrides) { return Load(Json::parse(overrides)); }

    bool Registered(uint32_t id) { return Board::get().registry.find(id) >= 0; }
    Status Get(uint32_t id, uint32_t value = 0) {
        Status s;
        s.value() = value;
        Call(id, s, false);
        return s;
    }
    Status Set(uint32_t id, uint32_t value, uint32_t operation) {
        Status s;
        s.value() = value;
        s.operation() = operation;
        Call(id, s, true);
        return s;
    }
    void Call(uint32_t id, Status &s, bool set) {
        Board &b = Board::get();
        const long index = b.registry.find(id);
        ASSERT_GE(index, 0) << std::hex << id;
        if (set)
            b.registry.set(index, s.word);
        else
            b.registry.get(index, s.word);
        EXPECT_EQ(b.memory.live_mappings(), 0u);
    }
    void Info(uint32_t id, uint32_t d[10]) {
        Board &b = Board::get();
        const long index = b.registry.find(id);
        ASSERT_GE(index, 0) << std::hex << id;
        b.registry.info(index, d);
    }
    bool Traced(const std::string &text) { return Board::get().debug.text().find(text) != std::string::npos; }

private:
    void *module_ = nullptr;
};

}  // namespace cputest

#endif
