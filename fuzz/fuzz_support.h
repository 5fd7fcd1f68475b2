// What every fuzz target shares: a fresh module life for each input, the seed corpus
// written from the virtual board, a reader over the input bytes and the resource checks.
//
// A target defines LLVMFuzzerTestOneInput and one seed writer:
//     FUZZ_SEEDS(writer) { writer.add("name", bytes); ... }
// Run with -seeds_out=DIR it writes its seeds there and exits (the build does this).
#ifndef FUZZ_FUZZ_SUPPORT_H
#define FUZZ_FUZZ_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "board_devices.h"
#include "module_resources.h"

namespace fuzz {

using Bytes = std::vector<uint8_t>;

// The code under test lives in a shared library of its own (libfuzz_*_code.so). Its
// writable data (everything after the relocation-protected part: .data and .bss) is
// saved before the first input and put back before each one, so every input meets
// the module as a fresh load would: no cached table address, no open discovery.
void fresh_module_life();

// Takes a new snapshot of the code library's data, for targets that set the module up
// once (registration, the secure-flash state) and give every input that state.
void keep_module_life();

// Board::reset() with the given profile overrides, logs empty.
vboard::Board &fresh_board(const vboard::Json &overrides = vboard::Json::object());

// Aborts (a finding for libFuzzer) when `condition` is false.
void require(bool condition, const char *what);
// For a target that keeps one board for every input: forgets what the board recorded
// (every log; what is live stays counted), so the checks below cost the same for every
// input and a long run does not fill memory. The blocks live before it are then known only by their number.
void start_input_on_kept_board();
// Exactly the blocks of `before` are live (none when `before` is empty): a mapping or
// an allocation left by the code is a finding.
void require_kept(const LiveResources &before, const char *after);
inline void require_nothing_kept(const char *after) { require_kept({}, after); }
// Beyond `before`, exactly a secure-flash state the update module keeps for its life.
void require_only_secure_flash_kept(const LiveResources &before, const char *after);

// Consumes the input from the front; past its end every read gives zeros.
class Reader {
public:
    Reader(const uint8_t *data, size_t size) : p_(data), n_(size) {}
    uint8_t u8() { return n_ ? (--n_, *p_++) : 0; }
    uint16_t u16() { return uint16_t(u8() | u8() << 8); }
    uint32_t u32() { return uint32_t(u16()) | uint32_t(u16()) << 16; }
    // A blob of up to `max` bytes, its length given by a leading 16-bit word.
    Bytes blob(size_t max);
    // Whatever is left.
    Bytes rest() {
        Bytes out(p_, p_ + n_);
        p_ += n_;
        n_ = 0;
        return out;
    }
    size_t left() const { return n_; }

private:
    const uint8_t *p_;
    size_t n_;
};

// Builds inputs in the format Reader reads.
class Writer {
public:
    Writer &u8(uint8_t v) { out.push_back(v); return *this; }
    Writer &u16(uint16_t v) { return u8(uint8_t(v)).u8(uint8_t(v >> 8)); }
    Writer &u32(uint32_t v) { return u16(uint16_t(v)).u16(uint16_t(v >> 16)); }
    Writer &blob(const Bytes &b) {
        u16(uint16_t(b.size()));
        out.insert(out.end(), b.begin(), b.end());
        return *this;
    }
    Writer &raw(const Bytes &b) {
        out.insert(out.end(), b.begin(), b.end());
        return *this;
    }
    Bytes out;
};

// An answer the firmware leaves in memory for the code after an SMI: where (from the
// SMI's registers or the board) and which bytes the input may overwrite once the
// board's own handler has run. Each SMI reads a byte from the input; when it is odd,
// the next `length` input bytes replace the answer.
struct Answer {
    uint8_t smi;
    uint32_t (*where)(const VanduRegisterBlock &regs);
    uint32_t offset;
    uint32_t length;
};
// Wraps the board's handlers of the rows' SMIs; `input` must outlive the calls.
void install_answers(vboard::Board &b, const Answer *rows, size_t count, Reader &input);
template <size_t N>
void install_answers(vboard::Board &b, const Answer (&rows)[N], Reader &input) {
    install_answers(b, rows, N, input);
}
// The SMI's request address (register word 1), as the firmware's handlers take it.
inline uint32_t request_address(const VanduRegisterBlock &regs) { return regs.word[1]; }

// Board memory as bytes (zeros where unbacked).
Bytes board_bytes(uint64_t physical, size_t length);

class SeedWriter {
public:
    explicit SeedWriter(std::string dir) : dir_(std::move(dir)) {}
    void add(const std::string &name, const Bytes &bytes);

private:
    std::string dir_;
};

void register_seeds(void (*writer)(SeedWriter &));

}  // namespace fuzz

#define FUZZ_SEEDS(param)                                                                  \
    static void fuzz_write_seeds(::fuzz::SeedWriter &param);                                \
    static const bool fuzz_seeds_registered =                                              \
        (::fuzz::register_seeds(fuzz_write_seeds), true);                                  \
    static void fuzz_write_seeds(::fuzz::SeedWriter &param)

#endif
