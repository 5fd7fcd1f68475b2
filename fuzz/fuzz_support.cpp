#include "fuzz_support.h"

#include <elf.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sys/stat.h>

namespace fuzz {
namespace {

void (*g_seed_writer)(SeedWriter &) = nullptr;

// The code library's writable data past its RELRO part, and its saved bytes. Past
// `anonymous` the span is zero-filled memory of its own (the .bss pages beyond the
// file's bytes): a page the snapshot holds as zeros there goes back by being dropped,
// so an arena of megabytes that an input leaves alone costs nothing to put back.
struct Span {
    uintptr_t start = 0, end = 0, anonymous = 0;
};
struct PageRun {
    uintptr_t start, end;
};
std::vector<Span> g_spans;
std::vector<std::vector<uint64_t>> g_saved;
std::vector<std::vector<PageRun>> g_zero_runs;  // per span, in address order
bool g_captured = false;
const uintptr_t g_page = uintptr_t(::sysconf(_SC_PAGESIZE));

int find_code_library(struct dl_phdr_info *info, size_t, void *) {
    if (!info->dlpi_name || !std::strstr(info->dlpi_name, "libfuzz_")) return 0;
    uintptr_t relro_end = 0;
    for (int i = 0; i < info->dlpi_phnum; ++i)
        if (info->dlpi_phdr[i].p_type == PT_GNU_RELRO)
            relro_end = info->dlpi_addr + info->dlpi_phdr[i].p_vaddr + info->dlpi_phdr[i].p_memsz;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr) &ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD || !(ph.p_flags & PF_W)) continue;
        uintptr_t start = info->dlpi_addr + ph.p_vaddr;
        const uintptr_t end = start + ph.p_memsz;
        if (relro_end > start && relro_end < end) start = relro_end;
        if (relro_end >= end) continue;
        start = (start + 7) & ~uintptr_t(7);
        const uintptr_t file_end = info->dlpi_addr + ph.p_vaddr + ph.p_filesz;
        g_spans.push_back({start, end & ~uintptr_t(7), (file_end + g_page - 1) & ~(g_page - 1)});
    }
    return 0;
}

// Word copies the sanitizer does not check (the saved span holds the redzones the
// address sanitizer keeps between globals) and the coverage does not count (megabytes
// of data are copied per input). Not a call of memcpy, which the sanitizer intercepts
// and checks; the loop itself is free to use the widest moves.
__attribute__((no_sanitize("address", "coverage", "undefined"), no_builtin("memcpy", "memmove"))) void copy_words(
    uint64_t *__restrict to, const uint64_t *__restrict from, size_t n) {
    for (size_t i = 0; i < n; ++i) to[i] = from[i];
}

// Saves span `i` and notes the whole pages of its zero-filled part that it holds as zeros.
void save_span(size_t i) {
    const Span &s = g_spans[i];
    std::vector<uint64_t> &saved = g_saved[i];
    copy_words(saved.data(), reinterpret_cast<const uint64_t *>(s.start), saved.size());
    std::vector<PageRun> &runs = g_zero_runs[i];
    runs.clear();
    const size_t words = g_page / 8;
    for (uintptr_t page = std::max(s.anonymous, (s.start + g_page - 1) & ~(g_page - 1)); page + g_page <= s.end;
         page += g_page) {
        const uint64_t *w = saved.data() + (page - s.start) / 8;
        if (std::any_of(w, w + words, [](uint64_t v) { return v != 0; })) continue;
        if (!runs.empty() && runs.back().end == page)
            runs.back().end += g_page;
        else
            runs.push_back({page, page + g_page});
    }
}

// Puts span `i` back: the saved words, and the zero pages dropped (they read as zeros).
void restore_span(size_t i) {
    const Span &s = g_spans[i];
    uintptr_t at = s.start;
    for (const PageRun &run : g_zero_runs[i]) {
        copy_words(reinterpret_cast<uint64_t *>(at), g_saved[i].data() + (at - s.start) / 8, (run.start - at) / 8);
        if (::madvise(reinterpret_cast<void *>(run.start), run.end - run.start, MADV_DONTNEED) != 0) {
            std::perror("fuzz: madvise");
            std::abort();
        }
        at = run.end;
    }
    copy_words(reinterpret_cast<uint64_t *>(at), g_saved[i].data() + (at - s.start) / 8, (s.end - at) / 8);
}

}  // namespace

void keep_module_life() {
    for (size_t i = 0; i < g_spans.size(); ++i) save_span(i);
}

void fresh_module_life() {
    if (!g_captured) {
        dl_iterate_phdr(find_code_library, nullptr);
        if (g_spans.empty()) {
            std::fprintf(stderr, "fuzz: no libfuzz_*_code.so loaded\n");
            std::abort();
        }
        for (const Span &s : g_spans) g_saved.emplace_back((s.end - s.start) / 8);
        g_zero_runs.resize(g_spans.size());
        keep_module_life();
        g_captured = true;
        return;
    }
    for (size_t i = 0; i < g_spans.size(); ++i) restore_span(i);
}

vboard::Board &fresh_board(const vboard::Json &overrides) {
    vboard::Board &b = dev::board();
    b.reset(overrides);
    return b;
}

void require(bool condition, const char *what) {
    if (condition) return;
    std::fprintf(stderr, "fuzz: broken: %s\n", what);
    std::abort();
}

void start_input_on_kept_board() {
    // Every record the board keeps, so a board kept for millions of inputs does not grow
    // without bound (its port and SMI logs and Brindle's debug lines filled memory).
    dev::board().forget_records();
}

void require_kept(const LiveResources &before, const char *after) {
    const vboard::PhysicalMemory &m = dev::board().memory;
    // Nothing expected and nothing live: no need to read the logs (every block they
    // show live is live in the memory).
    if (before.mappings.empty() && before.allocations.empty() && m.live_mappings() == 0 &&
        m.live_allocations() == 0)
        return;
    const LiveResources extra = beyond(live_resources(m), before);
    if (extra.mappings.empty() && extra.allocations.empty() &&
        m.live_mappings() == before.mappings.size() && m.live_allocations() == before.allocations.size())
        return;
    std::fprintf(stderr, "fuzz: after %s: %zu mappings and %zu allocations live, %zu and %zu expected;%s\n",
                 after, m.live_mappings(), m.live_allocations(), before.mappings.size(),
                 before.allocations.size(), describe(extra).c_str());
    std::abort();
}

void require_only_secure_flash_kept(const LiveResources &before, const char *after) {
    const vboard::PhysicalMemory &m = dev::board().memory;
    const std::string why = beyond_secure_flash_state(beyond(live_resources(m), before), m);
    if (why.empty()) return;
    std::fprintf(stderr, "fuzz: after %s: %s\n", after, why.c_str());
    std::abort();
}

Bytes Reader::blob(size_t max) {
    size_t length = u16();
    if (length > max) length = max;
    if (length > n_) length = n_;
    Bytes out(p_, p_ + length);
    p_ += length;
    n_ -= length;
    return out;
}

void install_answers(vboard::Board &b, const Answer *rows, size_t count, Reader &input) {
    for (size_t i = 0; i < count; ++i) {
        const Answer a = rows[i];
        auto board_handler = b.smi.handler(a.smi);
        Reader *in = &input;
        b.smi.on(a.smi, [board_handler, a, in](const VanduRegisterBlock &regs) {
            if (board_handler) board_handler(regs);
            if (!(in->u8() & 1)) return;
            Bytes bytes(a.length);
            for (uint8_t &byte : bytes) byte = in->u8();
            dev::board().memory.write(uint64_t(a.where(regs)) + a.offset, bytes.data(),
                                              bytes.size());
        });
    }
}

Bytes board_bytes(uint64_t physical, size_t length) {
    Bytes out(length, 0);
    dev::board().memory.read(physical, out.data(), length);
    return out;
}

void SeedWriter::add(const std::string &name, const Bytes &bytes) {
    std::ofstream f(dir_ + "/" + name, std::ios::binary);
    f.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    if (!f) {
        std::fprintf(stderr, "fuzz: cannot write seed %s/%s\n", dir_.c_str(), name.c_str());
        std::exit(1);
    }
}

void register_seeds(void (*writer)(SeedWriter &)) { g_seed_writer = writer; }

}  // namespace fuzz

// -seeds_out=DIR: write the seed corpus and stop, before libFuzzer reads its flags.
extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    for (int i = 1; i < *argc; ++i) {
        const char *arg = (*argv)[i];
        if (std::strncmp(arg, "-seeds_out=", 11) != 0) continue;
        const std::string dir = arg + 11;
        ::mkdir(dir.c_str(), 0755);
        fuzz::SeedWriter writer(dir);
        if (fuzz::g_seed_writer) fuzz::g_seed_writer(writer);
        std::exit(0);
    }
    fuzz::fresh_module_life();  // takes the snapshot before any input runs
    return 0;
}
