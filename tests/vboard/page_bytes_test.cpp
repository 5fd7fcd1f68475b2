// The board's large byte blocks: zero from the start, and a write just past the end
// faults instead of landing in a neighbour.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "vboard/core/page_bytes.h"

namespace {

TEST(PageBytes, StartZeroAndAWritePastTheEndFaults) {
    for (uint64_t size : {uint64_t(1), uint64_t(0x1000), uint64_t(0x1001), uint64_t(0x1001000)}) {
        vboard::PageBytes bytes = vboard::page_bytes(size);
        ASSERT_TRUE(bytes) << size;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(bytes.get()) % 0x1000, 0u) << size;
        EXPECT_TRUE(std::all_of(bytes.get(), bytes.get() + size, [](uint8_t b) { return b == 0; })) << size;
        bytes[size - 1] = 0xA5;  // the last byte is the caller's
    }
    EXPECT_THROW(vboard::page_bytes(vboard::kPageBytesLimit + 1), std::bad_alloc);
    // In a child process: a byte written just past a block's end must not survive.
    vboard::PageBytes bytes = vboard::page_bytes(0x1000);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        volatile uint8_t *past = bytes.get() + 0x1000;
        *past = 1;
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the write past the end went through";
}

}  // namespace
