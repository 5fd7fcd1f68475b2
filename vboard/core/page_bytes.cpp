/*
 * Gets zeroed blocks directly from the operating system, each followed by an inaccessible page,
 * and returns them in an owner that remembers the mapped length for release. It also resets single
 * pages while avoiding needless writes.
 */
#include "vboard/core/page_bytes.h"

#include <array>
#include <cstring>
#include <new>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <sys/mman.h>
#endif

namespace vboard {

namespace {
constexpr size_t kHostPage = 0x1000;
}  // namespace

void PageFree::operator()(uint8_t *p) const {
#ifdef _WIN32
    VirtualFree(p, 0, MEM_RELEASE);
#else
    ::munmap(p, length);
#endif
}

PageBytes page_bytes(uint64_t size, PageUse use) {
    if (size > kPageBytesLimit) throw std::bad_alloc();
    // Rounds up to whole pages and adds the guard: 0x1001 bytes map 0x3000. Bytes between the size
    // and the page end stay accessible, so only an access beyond that page faults.
    const size_t length = size_t((size + kHostPage - 1) / kHostPage * kHostPage + kHostPage);
#ifdef _WIN32
    (void)use;
    auto *p = static_cast<uint8_t *>(VirtualAlloc(nullptr, length, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    DWORD was;
    if (!p || !VirtualProtect(p + length - kHostPage, kHostPage, PAGE_NOACCESS, &was)) {
        if (p) VirtualFree(p, 0, MEM_RELEASE);
        throw std::bad_alloc();
    }
#else
    void *m = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (m == MAP_FAILED) throw std::bad_alloc();
    auto *p = static_cast<uint8_t *>(m);
    // No PageBytes owns the mapping yet, so it must be released by hand before throwing.
    if (::mprotect(p + length - kHostPage, kHostPage, PROT_NONE) != 0) {
        ::munmap(m, length);
        throw std::bad_alloc();
    }
#ifdef MADV_HUGEPAGE
    if (use == PageUse::Whole) ::madvise(m, length - kHostPage, MADV_HUGEPAGE);  // advice only
#else
    (void)use;
#endif
#endif
    return PageBytes(p, PageFree{length});
}

void put_back_page(uint8_t *p, size_t length, uint8_t value) {
    static const std::array<uint8_t, kHostPage> zeros{};
    static const std::array<uint8_t, kHostPage> ones = [] {
        std::array<uint8_t, kHostPage> a;
        a.fill(0xFF);
        return a;
    }();
    // The tables hold one page, so a larger length would compare beyond them.
    if (std::memcmp(p, value ? ones.data() : zeros.data(), length) != 0) std::memset(p, value, length);
}

}  // namespace vboard
