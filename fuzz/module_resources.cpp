#include "module_resources.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>

namespace fuzz {
namespace {

// The board side's view of the secure-flash records (the module's own definitions are
// in fwupdate/firmware_records.h).
constexpr uint32_t kFadtCopySize = 0x1000;
constexpr uint32_t kFadtDsdtAt = 40;
constexpr uint32_t kTableHeaderSize = 36;
constexpr uint32_t kTableLengthAt = 4;
constexpr uint32_t kDescriptorSize = 32;
constexpr uint32_t kFlashDataSize = 0x20000, kFunctionBlockSize = 17;  // the flash access's own buffers
constexpr uint8_t kAmlNameOp = 0x08;
constexpr char kDescriptorName[4] = {'W', 'X', 'T', 'B'};

struct SecureBuffer {
    uint32_t descriptor_at;  // the field holding its address
    uint32_t size;
};
const SecureBuffer kSecureBuffers[] = {
    {.descriptor_at = 16, .size = 0x200},    // information
    {.descriptor_at = 20, .size = 0x100},    // load request
    {.descriptor_at = 24, .size = 0x10000},  // load data
    {.descriptor_at = 28, .size = 0x100},    // verify request
};

template <class Match>
std::optional<LiveBlock> take(std::vector<LiveBlock> &blocks, Match match) {
    const auto it = std::find_if(blocks.begin(), blocks.end(), match);
    if (it == blocks.end()) return std::nullopt;
    const LiveBlock found = *it;
    blocks.erase(it);
    return found;
}
auto at(uint64_t physical, uint32_t length) {
    return [=](const LiveBlock &b) { return b.physical == physical && b.length == length; };
}
auto sized(uint32_t length) {
    return [=](const LiveBlock &b) { return b.length == length; };
}

// The address the DSDT's first "WXTB" name object holds (name opcode, the name, a
// prefix byte, the 32-bit value), or 0.
uint32_t named_descriptor(const vboard::PhysicalMemory &memory, uint64_t dsdt, uint32_t length) {
    std::vector<uint8_t> t(length);
    if (!memory.read(dsdt, t.data(), length)) return 0;
    for (uint32_t i = 0; i + 10 <= length; ++i)
        if (t[i] == kAmlNameOp && std::memcmp(&t[i + 1], kDescriptorName, 4) == 0)
            return uint32_t(t[i + 6]) | uint32_t(t[i + 7]) << 8 | uint32_t(t[i + 8]) << 16 |
                   uint32_t(t[i + 9]) << 24;
    return 0;
}

std::string hex(uint64_t v) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(v));
    return text;
}

}  // namespace

LiveResources live_resources(const vboard::PhysicalMemory &memory) {
    std::map<uintptr_t, LiveBlock> maps, allocs;
    for (const vboard::MapEvent &e : memory.map_log()) {
        if (e.kind == vboard::MapEvent::Map) maps[e.handle] = {e.physical, e.length};
        if (e.kind == vboard::MapEvent::Unmap) maps.erase(e.handle);
    }
    for (const vboard::AllocEvent &e : memory.alloc_log()) {
        if (e.kind == vboard::AllocEvent::Allocate) allocs[e.handle] = {e.physical, e.length};
        if (e.kind == vboard::AllocEvent::Free) allocs.erase(e.handle);
    }
    LiveResources out;
    for (const auto &[handle, b] : maps) out.mappings.push_back(b);
    for (const auto &[handle, b] : allocs) out.allocations.push_back(b);
    return out;
}

LiveResources beyond(LiveResources now, const LiveResources &before) {
    for (const LiveBlock &b : before.mappings) take(now.mappings, at(b.physical, b.length));
    for (const LiveBlock &b : before.allocations) take(now.allocations, at(b.physical, b.length));
    return now;
}

std::string describe(const LiveResources &r) {
    std::string out;
    for (const LiveBlock &b : r.mappings) out += " mapping " + hex(b.length) + " at " + hex(b.physical) + ";";
    for (const LiveBlock &b : r.allocations) out += " allocation " + hex(b.length) + " at " + hex(b.physical) + ";";
    return out;
}

namespace {

// The state recognised by its shape alone: the FADT copy and its mapping, a table
// header's mapping and the DSDT's at the same address, the descriptor, the four
// buffers by size. For when the bytes the module read at set-up were overwritten since
// (a descriptor from the input may name a buffer over the FADT copy or the DSDT, and
// the firmware's answers land there): every kept block still needs its role.
std::string beyond_by_shape(LiveResources kept) {
    if (const auto fadt = take(kept.allocations, sized(kFadtCopySize))) {
        if (!take(kept.mappings, at(fadt->physical, kFadtCopySize)))
            return "the FADT copy's allocation without its mapping";
        if (const auto header = take(kept.mappings, sized(kTableHeaderSize)))
            take(kept.mappings, [&](const LiveBlock &b) { return b.physical == header->physical; });
        take(kept.mappings, sized(kDescriptorSize));
    }
    unsigned buffers = 0;
    for (const SecureBuffer &s : kSecureBuffers) buffers += bool(take(kept.mappings, sized(s.size)));
    if (buffers != 0 && buffers != std::size(kSecureBuffers))
        return std::to_string(buffers) + " of the four secure-flash buffers kept";
    if (kept.mappings.empty() && kept.allocations.empty()) return "";
    return "beyond the secure-flash state:" + describe(kept);
}

// The state found through the bytes the module read: the DSDT address in its FADT copy,
// the descriptor the DSDT names, the buffers the descriptor names.
std::string beyond_by_address(LiveResources kept, const vboard::PhysicalMemory &memory) {
    std::optional<LiveBlock> descriptor;
    if (const auto fadt = take(kept.allocations, sized(kFadtCopySize))) {
        if (!take(kept.mappings, at(fadt->physical, kFadtCopySize)))
            return "the FADT copy's allocation without its mapping";
        const uint64_t dsdt = memory.read32(fadt->physical + kFadtDsdtAt);
        if (take(kept.mappings, at(dsdt, kTableHeaderSize))) {
            const uint32_t length = memory.read32(dsdt + kTableLengthAt);
            if (take(kept.mappings, at(dsdt, length)))
                descriptor = take(kept.mappings, at(named_descriptor(memory, dsdt, length), kDescriptorSize));
        }
    }
    unsigned buffers = 0;
    for (const SecureBuffer &s : kSecureBuffers) {
        if (descriptor) {
            buffers += bool(take(kept.mappings, at(memory.read32(descriptor->physical + s.descriptor_at), s.size)));
        } else if (const auto a = take(kept.allocations, sized(s.size))) {
            if (!take(kept.mappings, at(a->physical, s.size))) return "a secure-flash buffer allocated but not mapped";
            ++buffers;
        }
    }
    if (buffers != 0 && buffers != std::size(kSecureBuffers))
        return std::to_string(buffers) + " of the four secure-flash buffers kept";
    if (kept.mappings.empty() && kept.allocations.empty()) return "";
    return "beyond the secure-flash state:" + describe(kept);
}

bool overlap(const LiveBlock &a, const LiveBlock &b) {
    return a.physical < b.physical + b.length && b.physical < a.physical + a.length;
}

// Whether a buffer the firmware's answers and the module's writes land in lay over the
// FADT copy, a table or the descriptor (another kept block): a kept secure-flash buffer,
// or the flash data buffer or function block, mapped while the flash access is open and
// given back at its close. Then the bytes that named the kept blocks may have changed.
bool buffer_over_other_block(const LiveResources &kept, const vboard::PhysicalMemory &memory) {
    for (const LiveBlock &b : kept.mappings) {
        const bool buffer = std::any_of(std::begin(kSecureBuffers), std::end(kSecureBuffers),
                                        [&](const SecureBuffer &s) { return s.size == b.length; });
        if (!buffer) continue;
        for (const LiveBlock &o : kept.mappings)
            if (&o != &b && overlap(o, b)) return true;
    }
    for (const vboard::MapEvent &e : memory.map_log()) {
        if (e.kind != vboard::MapEvent::Map || (e.length != kFlashDataSize && e.length != kFunctionBlockSize)) continue;
        const LiveBlock written{e.physical, e.length};
        for (const LiveBlock &o : kept.mappings)
            if (overlap(o, written)) return true;
    }
    return false;
}

}  // namespace

std::string beyond_secure_flash_state(LiveResources kept, const vboard::PhysicalMemory &memory) {
    const std::string why = beyond_by_address(kept, memory);
    if (why.empty() || !buffer_over_other_block(kept, memory)) return why;
    return beyond_by_shape(std::move(kept));
}

bool secure_flash_set_up(const LiveResources &kept) {
    return std::any_of(kept.mappings.begin(), kept.mappings.end(), sized(0x10000));
}

}  // namespace fuzz
