// The board's state loaders: the variable store's saved blob parsed directly, and a
// state folder holding arbitrary "flash", "cmos" or "variables" files that a board
// reset loads. A refusal (an exception naming the file) is an answer; a crash or a
// read past the file is a finding.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <string>

#include "fuzz_support.h"

namespace {

const char *const kFiles[] = {"variables", "cmos", "flash"};

const std::string &state_dir() {
    static const std::string dir = [] {
        char name[] = "/tmp/fuzz_board_state_XXXXXX";
        if (!::mkdtemp(name)) std::abort();
        return std::string(name);
    }();
    return dir;
}

}  // namespace

FUZZ_SEEDS(seeds) {
    // The board's own saved files, as the tools save them.
    vboard::Board &b = fuzz::fresh_board();
    b.set_state_dir(state_dir());
    b.save_state();
    for (size_t i = 0; i < std::size(kFiles); ++i) {
        std::vector<uint8_t> saved;
        if (!b.nv_load(kFiles[i], saved)) continue;
        if (saved.size() > 0x10000) saved.resize(0x10000);  // the flash file cut short
        fuzz::Writer w;
        w.u8(uint8_t(i)).u8(i == 0 ? 0 : 1).raw(saved);
        seeds.add(std::string("saved_") + kFiles[i], w.out);
    }
    b.nv_erase_all();
    b.set_state_dir("");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::Reader in(data, size);
    const char *file = kFiles[in.u8() % std::size(kFiles)];
    const bool through_reset = in.u8() & 1;
    const fuzz::Bytes bytes = in.rest();
    vboard::Board &b = fuzz::dev::board();
    if (!through_reset && file == kFiles[0]) {
        vboard::VariableStore store;
        store.deserialize(bytes);
        return 0;
    }
    const std::string path = state_dir() + "/" + file + ".nv";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    b.set_state_dir(state_dir());
    try {
        b.reset();
    } catch (const std::exception &) {
        // refused
    }
    b.set_state_dir("");
    ::unlink(path.c_str());
    return 0;
}
