// The module's exports and imports, and its no-op entry points called from a host
// program that has a main of its own.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "vboard/board.h"
#include "winapi.h"

using vboard::Board;

namespace {

const char kLibrary[] = BUILD_LIB_DIR "/libBrindle.so";
constexpr int kMarker = 0x4D41494E;
int gHostMainCalls;

std::vector<std::string> RunCommand(const std::string &command) {
    std::vector<std::string> lines;
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe) return lines;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) lines.emplace_back(buffer);
    EXPECT_EQ(pclose(pipe), 0) << command;
    return lines;
}

TEST(ModuleExports, OnlyTheFourEntryPointsAreExported) {
    std::set<std::string> names;
    for (const std::string &line : RunCommand(std::string("nm -D --defined-only ") + kLibrary)) {
        std::istringstream in(line);
        std::string address, type, name;
        in >> address >> type >> name;
        if (!name.empty()) names.insert(name);
    }
    EXPECT_EQ(names, (std::set<std::string>{"DllMain", "main", "mainA", "mainW"}));
}

TEST(ModuleExports, ImportsThePlatformLibrariesBySonameOnly) {
    std::set<std::string> needed;
    bool searchPath = false;
    for (const std::string &line : RunCommand(std::string("readelf -d ") + kLibrary)) {
        if (line.find("(RPATH)") != std::string::npos || line.find("(RUNPATH)") != std::string::npos)
            searchPath = true;
        const size_t at = line.find("Shared library: [");
        if (at != std::string::npos) {
            const size_t start = at + 17;
            needed.insert(line.substr(start, line.find(']', start) - start));
        }
    }
    EXPECT_FALSE(searchPath) << "no RPATH or RUNPATH";
    for (const char *name : {"libVandu.so", "libTavrel.so", "libkernel32.so"})
        EXPECT_EQ(needed.count(name), 1u) << name;
    for (const std::string &name : needed)
        EXPECT_TRUE(name == "libVandu.so" || name == "libTavrel.so" || name == "libkernel32.so" ||
                    name.rfind("libc.so", 0) == 0)
            << "unexpected import " << name;
}

// The module raises its SMIs with a plain port write, allocates no physical memory,
// hands no record to a host callback and looks the firmware table service up at run
// time, so none of these is among its imports.
TEST(ModuleExports, ImportsNoneOfTheCallsItMustNotMake) {
    std::set<std::string> imports;
    for (const std::string &line : RunCommand(std::string("nm -D --undefined-only ") + kLibrary)) {
        std::istringstream in(line);
        std::string type, name;
        in >> type >> name;
        if (!name.empty()) imports.insert(name.substr(0, name.find('@')));
    }
    EXPECT_EQ(imports.count("OutputDebugStringA"), 1u) << "the listing was read";
    for (const char *name : {"SetPortValReg", "AllocatePhysMemory", "FreePhysMemory",
                             "SEG32_CALLBACK", "GetSystemFirmwareTable"})
        EXPECT_EQ(imports.count(name), 0u) << name;
}

TEST(ModuleExports, MainEntryPointsDoNothing) {
    Board &b = Board::get();
    b.reset();
    void *module = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    const size_t registered = b.registry.size();
    const size_t lines = b.debug.lines().size();
    const size_t ports = b.ports.log().size(), msrs = b.msrs.log().size();
    const size_t maps = b.memory.map_log().size(), smis = b.smi.log().size();
    using MainFn = void(WINAPI *)(uint32_t, uint32_t, uint32_t, uint32_t);
    for (const char *name : {"main", "mainA", "mainW"}) {
        auto fn = reinterpret_cast<MainFn>(dlsym(module, name));
        ASSERT_NE(fn, nullptr) << name;
        fn(kMarker, 0, 0, 0);
        fn(0, 0, 0, 0);
    }
    EXPECT_EQ(gHostMainCalls, 0) << "the host program's own main was called";
    EXPECT_EQ(b.registry.size(), registered);
    EXPECT_EQ(b.debug.lines().size(), lines);
    EXPECT_EQ(b.ports.log().size(), ports);
    EXPECT_EQ(b.msrs.log().size(), msrs);
    EXPECT_EQ(b.memory.map_log().size(), maps);
    EXPECT_EQ(b.smi.log().size(), smis);
}

}  // namespace

// The host program's main. A call from the module would arrive with the marker as
// its first word.
int main(int argc, char **argv) {
    if (argc == kMarker) {
        ++gHostMainCalls;
        return 0;
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
