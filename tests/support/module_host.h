// A host for libBrindle.so, as the whole-module tests use it: the board set up
// first, then the real module loaded (its items register with the board's
// registry), then the registered callbacks called by item id.
#ifndef TESTS_SUPPORT_MODULE_HOST_H
#define TESTS_SUPPORT_MODULE_HOST_H

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/fresh_board.h"

namespace testsupport {

constexpr const char kBrindleLibrary[] = BUILD_LIB_DIR "/libBrindle.so";

// Loads libBrindle.so on the board as it is now; the handle stays open.
inline void *OpenBrindle() {
    void *module = dlopen(kBrindleLibrary, RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE(module, nullptr) << dlerror();
    return module;
}

// The host's status record of a get or set, word by word.
struct Status {
    uint32_t word[8] = {};
    uint32_t &status() { return word[0]; }
    uint32_t &value() { return word[2]; }
    uint32_t &operation() { return word[3]; }
    uint32_t &length() { return word[6]; }
    void data(const void *p) { word[7] = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }
};

class ModuleHost : public ::testing::Test {
protected:
    // A fresh board with `overrides`, then the module; AfterLoad() runs last.
    Board &Load(const Json &overrides = Json::object()) {
        Board &b = Fresh(overrides);
        module_ = OpenBrindle();
        AfterLoad();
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
    // A set or get with a list of words in the host's buffer.
    Status Words(uint32_t id, std::vector<uint32_t> &words, bool set, uint32_t value = 0) {
        Status s;
        s.value() = value;
        s.length() = static_cast<uint32_t>(words.size() * 4);
        s.data(words.data());
        Call(id, s, set);
        return s;
    }
    // The registered item's get or set; AfterCall(id) checks what must hold after it.
    void Call(uint32_t id, Status &s, bool set) {
        Board &b = Board::get();
        const long index = b.registry.find(id);
        ASSERT_GE(index, 0) << std::hex << id << " is not registered";
        if (set)
            b.registry.set(size_t(index), s.word);
        else
            b.registry.get(size_t(index), s.word);
        AfterCall(id);
    }
    void Info(uint32_t id, uint32_t d[10]) {
        Board &b = Board::get();
        const long index = b.registry.find(id);
        ASSERT_GE(index, 0) << std::hex << id << " is not registered";
        b.registry.info(size_t(index), d);
    }
    static bool Traced(const std::string &text) {
        return Board::get().debug.text().find(text) != std::string::npos;
    }

    virtual void AfterLoad() {}
    virtual void AfterCall(uint32_t) {}

private:
    void *module_ = nullptr;
};

}  // namespace testsupport

#endif
