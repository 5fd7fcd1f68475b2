// A small reader for PE/COFF files as the mingw-w64 linker writes them: headers,
// sections, the export and import directories, the DOS stub and the image checksum.
// Used by the post-link marker tool and by the checks on the Windows modules.
// Every read is bounds-checked; a malformed file gives an error text, never a crash.
#ifndef PE_MARKER_PE_IMAGE_H
#define PE_MARKER_PE_IMAGE_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace pe {

constexpr uint16_t kMachineI386 = 0x014C;
constexpr uint16_t kMachineAmd64 = 0x8664;
constexpr uint16_t kMagicPe32 = 0x10B;
constexpr uint16_t kMagicPe32Plus = 0x20B;

// The field in the DOS header that holds the file offset of the PE signature.
constexpr size_t kLfanewOffset = 0x3C;
// The 64-byte DOS header plus 14 bytes of stub code: 0x40 + 0x0E = 0x4E.
constexpr size_t kStubTextOffset = 0x4E;  // where the linker puts the stub's message
constexpr size_t kMarkerOffset = 0x50;    // where a module marker starts
constexpr char kStubText[] = "This program cannot be run in DOS mode.";

// The first pair describes the section in memory, the second in the file; offset_of uses both to
// translate between them.
struct Section {
    uint32_t virtual_address, virtual_size, raw_offset, raw_size;
};

// Holds the whole file in memory together with the header offsets parse() found in it. Call
// load(), or fill bytes() and call parse(), before any query: the queries rely on those offsets,
// and they go stale when the headers in bytes() are moved or resized. A query that returns false
// leaves its reason in error().
class Image {
public:
    bool load(const std::string &path) {
        std::FILE *f = std::fopen(path.c_str(), "rb");
        if (!f) return fail("cannot open " + path);
        bytes_.clear();
        uint8_t buf[65536];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes_.insert(bytes_.end(), buf, buf + n);
        std::fclose(f);
        return parse();
    }
    bool save(const std::string &path) const {
        std::FILE *f = std::fopen(path.c_str(), "wb");
        if (!f) return false;
        const bool ok = std::fwrite(bytes_.data(), 1, bytes_.size(), f) == bytes_.size();
        // fclose stands first so that the file is closed even after a short write. Its result
        // counts too, because buffered data may fail to reach the disk only at that point.
        return std::fclose(f) == 0 && ok;
    }
    // Parses the headers of bytes() (after load, or after setting bytes directly).
    bool parse() {
        sections_.clear();
        // 0x40 bytes is the full DOS header, which makes the offset field at 0x3C readable.
        if (bytes_.size() < 0x40 || bytes_[0] != 'M' || bytes_[1] != 'Z') return fail("no MZ header");
        pe_ = u32(kLfanewOffset);
        // 24 bytes are the 4-byte signature and the 20-byte COFF header; the optional header
        // starts right after them.
        if (!in(pe_, 24) || u32(pe_) != 0x00004550) return fail("no PE signature");
        machine_ = u16(pe_ + 4);
        const uint16_t nsections = u16(pe_ + 6);
        const uint16_t optsize = u16(pe_ + 20);
        opt_ = pe_ + 24;
        if (!in(opt_, optsize) || optsize < 2) return fail("short optional header");
        magic_ = u16(opt_);
        if (magic_ != kMagicPe32 && magic_ != kMagicPe32Plus) return fail("unknown optional header");
        // The directories start 96 bytes into a PE32 optional header and 112 into a PE32+ one,
        // whose address-sized fields are wider. In both, the four bytes just before them hold
        // their count.
        dirs_ = opt_ + (magic_ == kMagicPe32 ? 96 : 112);
        if (!in(dirs_ - 4, 4)) return fail("short optional header");
        ndirs_ = u32(dirs_ - 4);
        // Keeps directory() from taking section headers for directory entries when the count is
        // too large for the header.
        if (dirs_ + size_t(ndirs_) * 8 > opt_ + optsize) return fail("data directories past header");
        // The section table is found through the declared header size, not through the directory
        // count, so unused space in the optional header does no harm.
        const size_t sec = opt_ + optsize;
        if (!in(sec, size_t(nsections) * 40)) return fail("section table past end");
        for (size_t i = 0; i < nsections; ++i) {
            const size_t s = sec + i * 40;
            // Ordered as the fields of Section, not as in the file, where each size comes before
            // its address or offset.
            sections_.push_back({u32(s + 12), u32(s + 8), u32(s + 20), u32(s + 16)});
        }
        return true;
    }

    const std::string &error() const { return error_; }
    std::vector<uint8_t> &bytes() { return bytes_; }
    const std::vector<uint8_t> &bytes() const { return bytes_; }
    uint16_t machine() const { return machine_; }
    bool is_dll() const { return (u16(pe_ + 22) & 0x2000) != 0; }

    // The image checksum field and the value the file's contents give for it.
    size_t checksum_offset() const { return opt_ + 64; }
    uint32_t stored_checksum() const { return u32(checksum_offset()); }
    uint32_t computed_checksum() const {
        // The field lies 64 bytes into the optional header in PE32 and PE32+ alike, so no case on
        // the magic is needed.
        const size_t skip = checksum_offset();
        uint64_t sum = 0;
        for (size_t i = 0; i < bytes_.size(); i += 2) {
            // The checksum field itself counts as zero. It takes up two 16-bit words, hence the
            // two offsets.
            if (i == skip || i == skip + 2) continue;
            uint32_t word = bytes_[i];
            // In a file of odd length the last byte is summed as a word with a zero high byte.
            if (i + 1 < bytes_.size()) word |= uint32_t(bytes_[i + 1]) << 8;
            sum += word;
            // Folds the carry back into the low 16 bits: 0xFFFF + 0x0002 = 0x10001 becomes 0x0001
            // + 1 = 2.
            sum = (sum & 0xFFFF) + (sum >> 16);
        }
        sum = (sum & 0xFFFF) + (sum >> 16);
        return static_cast<uint32_t>(sum + bytes_.size());
    }
    // Has to be the last change before save(), as any later edit of the bytes makes the stored
    // value stale. The value is written low byte first.
    void update_checksum() {
        const uint32_t c = computed_checksum();
        for (int i = 0; i < 4; ++i) bytes_[checksum_offset() + i] = uint8_t(c >> (8 * i));
    }

    // Names in the export directory, in table order.
    bool exports(std::vector<std::string> &names) const {
        names.clear();
        uint32_t rva, size;
        // A file without an export directory is a valid one that exports nothing: the answer is
        // true with an empty list.
        if (!directory(0, rva, size)) return true;
        const size_t d = offset_of(rva, 40);
        if (d == npos) return fail("export directory outside sections");
        const uint32_t count = u32(d + 24);
        const size_t table = offset_of(u32(d + 32), size_t(count) * 4);
        // With no names the table's address may be anything, so it only has to resolve when the
        // count is above zero.
        if (count && table == npos) return fail("export name table outside sections");
        for (uint32_t i = 0; i < count; ++i) {
            std::string name;
            if (!string_at(u32(table + i * 4), name)) return fail("export name outside sections");
            names.push_back(name);
        }
        return true;
    }

    // The import and delay-import directories: each DLL with the names it imports
    // (ordinal-only imports are listed as "#n").
    struct Import {
        std::string dll;
        std::vector<std::string> names;
    };
    bool imports(std::vector<Import> &out) const {
        out.clear();
        // directory index, entry size, name field, name-table field (then IAT field)
        const struct { int dir; size_t entry, name_field, table_field, iat_field; } kinds[] = {
            {1, 20, 12, 0, 16}, {13, 32, 4, 16, 12}};
        // Name-table entries are as wide as an address: 8 bytes in PE32+, 4 in PE32.
        const size_t thunk = magic_ == kMagicPe32Plus ? 8 : 4;
        for (const auto &k : kinds) {
            uint32_t rva, size;
            if (!directory(k.dir, rva, size)) continue;
            for (uint32_t at = rva;; at += static_cast<uint32_t>(k.entry)) {
                const size_t e = offset_of(at, k.entry);
                if (e == npos) return fail("import directory outside sections");
                const uint32_t name_rva = u32(e + k.name_field);
                // An entry with no name ends the list. The directory's size field is not used for
                // that.
                if (name_rva == 0) break;
                Import imp;
                if (!string_at(name_rva, imp.dll)) return fail("import name outside sections");
                uint32_t table = u32(e + k.table_field);
                // Some files leave the name table out; the address table holds the same entries
                // until the loader fills it in, so it serves instead.
                if (table == 0) table = u32(e + k.iat_field);
                for (uint32_t t = table; t != 0; t += static_cast<uint32_t>(thunk)) {
                    const size_t o = offset_of(t, thunk);
                    if (o == npos) return fail("import name table outside sections");
                    const uint64_t v = thunk == 8 ? (uint64_t(u32(o + 4)) << 32 | u32(o)) : u32(o);
                    if (v == 0) break;
                    const uint64_t ordinal_flag = thunk == 8 ? (uint64_t(1) << 63) : 0x80000000u;
                    // The top bit marks an import by number, kept in the low 16 bits: in PE32,
                    // 0x80000005 is listed as "#5".
                    if (v & ordinal_flag) {
                        imp.names.push_back("#" + std::to_string(v & 0xFFFF));
                        continue;
                    }
                    std::string fn;
                    // The entry points at a 2-byte hint, with the name right behind it.
                    if (!string_at(static_cast<uint32_t>(v) + 2, fn)) return fail("import name outside sections");
                    imp.names.push_back(fn);
                }
                out.push_back(imp);
            }
        }
        return true;
    }

    // Raw text at a file offset (for the DOS stub).
    std::string text_at(size_t offset, size_t length) const {
        if (!in(offset, length)) return std::string();
        return std::string(bytes_.begin() + offset, bytes_.begin() + offset + length);
    }

private:
    static constexpr size_t npos = ~size_t(0);
    // Compares by subtraction because off + len could wrap around. In a 100-byte file, offset 98
    // with length 4 fails, since 4 is more than the 2 bytes left.
    bool in(size_t off, size_t len) const { return off <= bytes_.size() && len <= bytes_.size() - off; }
    // Out of range reads as 0, here and in u32, so a caller that must tell a missing field from a
    // zero one checks with in() first.
    uint16_t u16(size_t o) const { return in(o, 2) ? uint16_t(bytes_[o] | bytes_[o + 1] << 8) : 0; }
    uint32_t u32(size_t o) const {
        return in(o, 4) ? uint32_t(bytes_[o]) | uint32_t(bytes_[o + 1]) << 8 |
                              uint32_t(bytes_[o + 2]) << 16 | uint32_t(bytes_[o + 3]) << 24
                        : 0;
    }
    bool fail(const std::string &text) const {
        error_ = text;
        return false;
    }
    // False means the directory is absent, not that the file is broken, so no error text is set
    // and callers treat it as empty.
    bool directory(int index, uint32_t &rva, uint32_t &size) const {
        if (uint32_t(index) >= ndirs_) return false;
        rva = u32(dirs_ + size_t(index) * 8);
        size = u32(dirs_ + size_t(index) * 8 + 4);
        return rva != 0 && size != 0;
    }
    // Turns a memory address into a file offset through the section that contains it. With a
    // section at 0x1000 stored at 0x400, address 0x1010 gives 0x410. The answer is npos when no
    // section matches or `length` bytes would pass the file's end.
    size_t offset_of(uint32_t rva, size_t length) const {
        for (const Section &s : sections_) {
            const uint32_t extent = s.virtual_size > s.raw_size ? s.virtual_size : s.raw_size;
            if (rva >= s.virtual_address && rva - s.virtual_address < extent) {
                const size_t off = size_t(s.raw_offset) + (rva - s.virtual_address);
                return in(off, length) ? off : npos;
            }
        }
        return npos;
    }
    bool string_at(uint32_t rva, std::string &out) const {
        size_t off = offset_of(rva, 1);
        if (off == npos) return false;
        out.clear();
        while (off < bytes_.size() && bytes_[off]) out.push_back(char(bytes_[off++]));
        // Stopping at the end of the file means the terminating zero was never found, so the text
        // does not count as a name.
        return off < bytes_.size();
    }

    std::vector<uint8_t> bytes_;
    std::vector<Section> sections_;
    // Mutable so that the const queries can record why they failed. Success does not clear it, so
    // read it only after a false.
    mutable std::string error_;
    size_t pe_ = 0, opt_ = 0, dirs_ = 0;
    uint32_t ndirs_ = 0;
    uint16_t machine_ = 0, magic_ = 0;
};

}  // namespace pe

#endif
