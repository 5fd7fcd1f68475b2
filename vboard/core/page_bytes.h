// Large byte blocks straight from the host's pages (mmap, VirtualAlloc): page-aligned
// (a watch of their writes protects whole pages), zero-filled for free (a page is
// committed on first touch), with an inaccessible page after the end, so a read or
// write just past the block faults. A sanitized build's leak check does not read
// through them as it reads every reachable heap block: they hold bytes (memory, flash,
// capsules), never a pointer.
#ifndef VBOARD_PAGE_BYTES_H
#define VBOARD_PAGE_BYTES_H

#include <cstddef>
#include <cstdint>
#include <memory>

namespace vboard {

struct PageFree {
    size_t length = 0;  // as mapped, the guard page included
    void operator()(uint8_t *p) const;
};
using PageBytes = std::unique_ptr<uint8_t[], PageFree>;

constexpr uint64_t kPageBytesLimit = 0x40000000;
// How the block will be used: bytes here and there (memory), or every byte (a flash
// window, a capsule, a file), which the host may then back with large pages: a fault
// per 2 MiB instead of one per 4 KiB page.
enum class PageUse { Sparse, Whole };
// `size` zero bytes (at least one page). Throws std::bad_alloc when the host has no
// room, or for more than kPageBytesLimit bytes.
PageBytes page_bytes(uint64_t size, PageUse use = PageUse::Sparse);
// Sets the `length` bytes at `p` (a page at most) to `value`, 0 or 0xFF, writing only
// when one of them differs: most pages a reset puts back were only read, and a page of
// page_bytes() that was never written stays uncommitted.
void put_back_page(uint8_t *p, size_t length, uint8_t value);

}  // namespace vboard

#endif
