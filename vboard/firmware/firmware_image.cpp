// The board's own firmware image, laid out as a real one: the flash descriptor and ME
// region with the ME manifest, two NVRAM volumes, the backup volume with its record
// store, and the firmware volumes, each with its PI volume header, extended header and
// a few files; the identity block sits in its own file in the boot block volume.
#include "vboard/firmware/firmware_image.h"

#include <cstddef>
#include <cstring>
#include <stdexcept>

#include "vboard/board.h"
#include "vboard/firmware/variable_store.h"

namespace vboard {

namespace {

using namespace firmware_layout;

// The firmware's view of a PI firmware volume header with one block-map entry.
#pragma pack(push, 1)
struct VolumeHeader {
    uint8_t zero_vector[16];
    uint8_t file_system_guid[16];
    uint64_t length;
    char signature[4];
    uint32_t attributes;
    uint16_t header_length;
    uint16_t checksum;
    uint16_t ext_header_offset;
    uint8_t reserved;
    uint8_t revision;
    uint32_t blocks, block_length;
    // This zeroed entry closes the block map and is part of the 72 bytes that header_length
    // reports.
    uint32_t map_end[2];
};
struct VolumeExtHeader {
    uint8_t volume_name[16];
    uint32_t size;
};
struct FileHeader {
    uint8_t name[16];
    uint16_t integrity;
    uint8_t type;
    uint8_t attributes;
    // Three bytes, low byte first, counting this header and the section header as well as the
    // payload.
    uint8_t size[3];
    uint8_t state;
};
#pragma pack(pop)
// The structs are copied into the image byte for byte, so a size or offset that drifted would
// change the flash format; the build stops instead.
static_assert(sizeof(VolumeHeader) == 72 && offsetof(VolumeHeader, signature) == 40 &&
                  offsetof(VolumeHeader, header_length) == 48 &&
                  offsetof(VolumeHeader, ext_header_offset) == 52,
              "volume header layout");
static_assert(sizeof(VolumeExtHeader) == 20, "extended header layout");
static_assert(sizeof(FileHeader) == 24, "file header layout");

constexpr char kFileSystem2[] = "8C8CE578-8A3D-4F1C-9935-896185C32DD3";
constexpr char kNvDataVolume[] = "FFF12B8D-7696-4C8B-A985-2747075B4F50";
constexpr char kIdentityFile[] = "4CC14F19-C626-4AB6-9DEA-CA6C01FD10CD";
constexpr uint8_t kFileTypeRaw = 0x01, kFileTypeFreeform = 0x02, kSectionRaw = 0x19;

// The areas lie back to back from 0 to 0x1000000: each offset is the previous offset plus its
// size, as in 0x500000 + 0x030000 = 0x530000. Resizing one means moving its neighbours, and the
// fixed offsets in firmware_layout must stay inside the areas they belong to.
const std::vector<FlashArea> kAreas = {
    {"ME", 0x000000, 0x500000},
    {"NVRAM", 0x500000, 0x030000},
    {"NVRAM_BACKUP", 0x530000, 0x030000},
    {"FV_BACKUP", 0x560000, 0x010000},
    {"FV_EVENT_LOG", 0x570000, 0x010000},
    {"IGD", 0x580000, 0x010000},
    {"FV_DATA", 0x590000, 0x100000},
    {"FV_US_MAIN", 0x690000, 0x040000},
    {"FV_MAIN", 0x6D0000, 0x5F0000},
    {"FV_US_MR_ROM", 0xCC0000, 0x010000},
    {"FV_BB_AFTER_MEMORY_WRAPPER", 0xCD0000, 0x0C0000},
    {"FV_FSP_S", 0xD90000, 0x080000},
    {"FV_FSP_M", 0xE10000, 0x0E0000},
    {"FV_FSP_T", 0xEF0000, 0x010000},
    {"FV_BB", 0xF00000, 0x100000},
};

// The image being built; a dry one only checks every placement (and every profile
// value the build reads) without holding the 16 MiB.
class Image {
public:
    // A real image starts as all 0xFF, the erased state of flash, so whatever no step writes reads
    // as erased. A dry one holds no bytes at all, so nothing may read bytes_ back without asking
    // dry_ first.
    explicit Image(bool dry = false) : dry_(dry), bytes_(dry ? 0 : kSize, 0xFF) {}
    std::vector<uint8_t> take() { return std::move(bytes_); }
    void put(uint32_t at, const void *data, size_t length) {
        // Comparing length with what is left avoids a sum that could wrap: at 0xFFFFF0 there is
        // room for 0x10 bytes, so a write of 0x20 throws. The test comes before the dry one, so a
        // dry build refuses the same writes.
        if (at > kSize || length > kSize - at) throw std::runtime_error("flash layout: write past 16 MiB");
        if (!dry_) std::memcpy(bytes_.data() + at, data, length);
    }
    void put16(uint32_t at, uint16_t v) { put(at, &v, 2); }
    void put32(uint32_t at, uint32_t v) { put(at, &v, 4); }
    // Deterministic filler, different for every place it is used.
    void noise(uint32_t at, uint32_t length) {
        // The real loop meets the end of the image through bytes_.at(), which throws
        // std::out_of_range; with no bytes to index, the dry build makes the check up front and
        // throws the same type.
        if (dry_) {
            if (at > kSize || length > kSize - at) throw std::out_of_range("flash layout: filler past 16 MiB");
            return;
        }
        // The seed depends on the offset alone, so the same layout gives the same bytes on each
        // build. The multiplier is odd, which gives different offsets different seeds.
        uint32_t x = at * 2654435761u + 0x9E3779B9u;
        for (uint32_t i = 0; i < length; ++i) {
            x ^= x << 13, x ^= x >> 17, x ^= x << 5;
            bytes_.at(at + i) = static_cast<uint8_t>(x);
        }
    }
    // A volume header with an extended header at 0x48 (or none); returns the offset of
    // the first file.
    uint32_t volume(const FlashArea &area, const char *file_system, bool extended) {
        VolumeHeader h{};
        std::memcpy(h.file_system_guid, parse_guid(file_system).data(), 16);
        h.length = area.size;
        std::memcpy(h.signature, "_FVH", 4);
        h.attributes = 0x0004FEFF;
        h.header_length = sizeof(VolumeHeader);
        h.ext_header_offset = extended ? sizeof(VolumeHeader) : 0;
        h.revision = 2;
        h.blocks = area.size / 0x1000;
        h.block_length = 0x1000;
        uint16_t sum = 0;
        const uint8_t *p = reinterpret_cast<const uint8_t *>(&h);
        // The header is summed as 16-bit little-endian words while its checksum field is still
        // zero. Storing the negated sum makes all the words add up to 0 modulo 0x10000: a sum of
        // 0x1234 is stored as 0xEDCC. A field set after this point would break that.
        for (size_t i = 0; i < sizeof h; i += 2) sum = uint16_t(sum + (p[i] | p[i + 1] << 8));
        h.checksum = uint16_t(-sum);
        put(area.offset, &h, sizeof h);
        uint32_t next = area.offset + sizeof h;
        if (extended) {
            VolumeExtHeader e{};
            // The filler goes into the image first and is then read back into the header struct,
            // so that the put() below writes the same 16 bytes over themselves. A dry image has
            // nothing to read, and its name stays zero.
            noise(area.offset + sizeof h, 16);  // the volume's name GUID
            if (!dry_) std::memcpy(e.volume_name, bytes_.data() + area.offset + sizeof h, 16);
            e.size = sizeof e;
            put(next, &e, sizeof e);
            next += sizeof e;
        }
        // Files start on 8-byte boundaries. With the extended header the first one is at 72 + 20 =
        // 92, rounded up to 96 (0x60); without it 72 is already aligned.
        return (next + 7) & ~7u;
    }
    // A file with one raw section holding `payload` bytes (filled with noise unless
    // given); returns the offset behind it, 8-byte aligned.
    uint32_t file(uint32_t at, const uint8_t *name, uint8_t type, uint32_t payload,
                  const void *data = nullptr) {
        FileHeader f{};
        if (name)
            std::memcpy(f.name, name, 16);
        else {
            // A file without a given name gets filler seeded by its own offset, so two unnamed
            // files at different places get different seeds.
            noise(at, 16);
            if (!dry_) std::memcpy(f.name, bytes_.data() + at, 16);
        }
        // The whole file: 24 bytes of header, 4 of section header and the payload. The identity
        // block's 157 bytes give 185 (0xB9). The size field has 24 bits, so the total must stay
        // below 16 MiB.
        const uint32_t size = sizeof f + 4 + payload;
        f.type = type;
        f.size[0] = uint8_t(size), f.size[1] = uint8_t(size >> 8), f.size[2] = uint8_t(size >> 16);
        f.integrity = 0xAA55;
        f.state = 0xF8;
        put(at, &f, sizeof f);
        // The section's length leaves out the file header but counts its own four bytes: 161 for a
        // payload of 157.
        const uint32_t section = 4 + payload;
        const uint8_t sh[4] = {uint8_t(section), uint8_t(section >> 8), uint8_t(section >> 16), kSectionRaw};
        put(at + sizeof f, sh, 4);
        if (data)
            put(at + sizeof f + 4, data, payload);
        else
            noise(at + sizeof f + 4, payload);
        return (at + size + 7) & ~7u;
    }

private:
    bool dry_;
    std::vector<uint8_t> bytes_;
};

// Throws where find_flash_area() answers null, so callers in this file can use the reference
// without a check.
const FlashArea &area(const char *name) {
    const FlashArea *a = find_flash_area(name);
    if (!a) throw std::runtime_error(std::string("flash layout: no area ") + name);
    return *a;
}

// The flash descriptor, and the ME manifest with the ME firmware's version.
void me_region(Image &image, const nlohmann::json &layout) {
    image.put32(0x10, 0x0FF0A55A);  // flash descriptor signature
    image.noise(0x20, 0x100);
    // A missing or null version leaves the manifest's place erased, while the descriptor signature
    // above is still written.
    if (!layout.contains("me_version") || layout["me_version"].is_null()) return;  // no ME firmware
    const nlohmann::json &v = layout["me_version"];
    image.noise(kManifestAt - 0x80, 0x80);
    image.put(kManifestAt, "$MN2", 4);
    image.put32(kManifestAt + 4, 0x00010000);
    // Four 16-bit words at +8, +10, +12 and +14, right up to the filler at +16. A list with fewer
    // than four numbers throws in at(), and larger numbers are cut to 16 bits.
    for (int i = 0; i < 4; ++i) image.put16(kManifestAt + 8 + 2 * i, uint16_t(to_u64(v.at(i))));
    image.noise(kManifestAt + 16, 0x200);
}

void nvram(Image &image, const FlashArea &a) {
    uint32_t at = image.volume(a, kNvDataVolume, false);
    // A few "NVAR" variable entries, then free space.
    const char *const names[] = {"Setup", "PlatformLang", "BootOrder", "ConIn", "Timeout"};
    for (const char *name : names) {
        // The data grows with the name, which gives the entries different sizes: "Setup" has 0x40
        // + 5 * 0x30 = 304 bytes. All five entries together end at 0x905 in the area, well before
        // the filler at 0x1800.
        const uint32_t data = 0x40 + uint32_t(std::strlen(name)) * 0x30;
        image.put(at, "NVAR", 4);
        // The entry's size counts its 10-byte header, the name with its terminator and the data:
        // 10 + 5 + 1 + 304 = 320 for "Setup". Header bytes 6 to 9 are not written and stay 0xFF.
        image.put16(at + 4, uint16_t(10 + std::strlen(name) + 1 + data));
        image.put(at + 10, name, std::strlen(name) + 1);
        image.noise(at + 10 + uint32_t(std::strlen(name)) + 1, data);
        at += 10 + uint32_t(std::strlen(name)) + 1 + data;
    }
    image.noise(a.offset + 0x1800, 0x1000);  // reaches into the second block
}

void record_store(Image &image, const nlohmann::json &layout) {
    image.put(kRecordStore, "$RST", 4);
    image.put32(kRecordStore + 4, 1);
    uint32_t at = kRecordStore + 8;
    size_t index = 0;
    for (const nlohmann::json &r : layout["records"]) {
        const std::string tag = r.at("tag").get<std::string>();
        // What is left of the store behind this record's header, padding included.
        const uint32_t room = (kRecordStore + kRecordStoreSize - at) >= 8
                                  ? (kRecordStore + kRecordStoreSize - at - 8) & ~3u
                                  : 0;
        // The limit is rounded down to a multiple of four so that the padding fits too; the first
        // record may have 0x4000 - 8 - 8 = 16368 bytes. The index goes into the key's path so that
        // an error names the record it is about.
        const uint32_t length = uint32_t(profile_number(
            r.at("length"), "flash.layout.records[" + std::to_string(index++) + "].length", room,
            "bytes the record store has left"));
        if (tag.size() != 4) throw std::runtime_error("flash layout: record tag is four characters: " + tag);
        // Records are padded to four bytes, yet the length field keeps the unpadded number. The
        // default "SMBS" record of 49 bytes takes 8 + 52 = 60, so a reader has to round up the
        // same way to find the next one.
        const uint32_t size = 8 + ((length + 3) & ~3u);
        image.put(at, tag.data(), 4);
        image.put32(at + 4, length);
        image.noise(at + 8, length);
        // Padding is written as zero, since bytes left alone would read 0xFF; for a length of 49
        // these are bytes 49 to 51.
        for (uint32_t pad = length; pad < ((length + 3) & ~3u); ++pad) {
            const uint8_t zero = 0;
            image.put(at + 8 + pad, &zero, 1);
        }
        at += size;
    }
}

void identity(Image &image, const nlohmann::json &id) {
    uint8_t block[kIdentityBlockSize] = {};
    std::memcpy(block, "$BOOTEFI$", 9);
    block[9] = 0x01, block[10] = 0x00;
    block[11] = uint8_t(to_u64(id["type"]));
    const std::string board = id["board"].get<std::string>(), maker = id["maker"].get<std::string>(),
                      platform = id["platform"].get<std::string>();
    // The block starts zeroed and strncpy pads, so shorter strings end in zeros. The board has 60
    // bytes and the maker 32; a string that fills its field or is cut to it has no terminator.
    std::strncpy(reinterpret_cast<char *>(block + 14), board.c_str(), 74 - 14);
    std::strncpy(reinterpret_cast<char *>(block + 74), maker.c_str(), 106 - 74);
    // At most five characters are taken, which leaves byte 111 as a zero behind them.
    std::memcpy(block + 106, platform.data(), platform.size() < 5 ? platform.size() : 5);
    std::memcpy(block + 112, "90.34", 5);
    std::memcpy(block + 120, "10/12/2023", 10);
    // The file goes to a fixed offset, not behind the previous one, because kIdentityBlockAt is
    // derived from it: 0xF00400 + 24 + 4 = 0xF0041C.
    image.file(kIdentityFileAt, parse_guid(kIdentityFile).data(), kFileTypeFreeform, sizeof block, block);
}

}  // namespace

const std::vector<FlashArea> &flash_areas() { return kAreas; }

// Names must match exactly. The pointer leads into the constant table, so callers may keep it; an
// unknown name gives null.
const FlashArea *find_flash_area(const std::string &name) {
    for (const FlashArea &a : kAreas)
        if (name == a.name) return &a;
    return nullptr;
}

uint32_t bsa_record_length(const nlohmann::json &layout) {
    const FlashArea &us_main = area("FV_US_MAIN");
    // The record starts 0x400 into the area and has an 8-byte header, which leaves 0x6D0000 -
    // 0x690408 = 0x3FBF8 bytes.
    const uint32_t room = us_main.offset + us_main.size - (kBsaRecordAt + 8);
    return uint32_t(profile_number(layout["bsa_length"], "flash.layout.bsa_length", room,
                                   "bytes FV_US_MAIN holds behind the record's header"));
}

nlohmann::json firmware_image_defaults() {
    return nlohmann::json::parse(R"({
      "kind": "firmware",
      "me_version": [16, 1, 25, 1985],
      "identity": { "board": "NOVA-RIDGE-X900Q-R-K2", "maker": "ORVA", "platform": "R3917",
                    "type": 0 },
      "bsa_length": 64,
      "records": [ { "tag": "CMOS", "length": 128 }, { "tag": "SMBS", "length": 49 },
                   { "tag": "OEMK", "length": 16 }, { "tag": "SICF", "length": 64 } ]
    })");
}

namespace {

// The real build and the dry check both run this one function, so they cannot disagree about a
// layout. A new step should place its bytes through Image and read its profile values in a dry run
// too.
void build_image(Image &image, const nlohmann::json &layout) {
    const std::string kind = layout.value("kind", std::string("firmware"));
    // A blank image stays all 0xFF, and no other key of the layout is looked at.
    if (kind == "blank") return;
    if (kind != "firmware") throw std::runtime_error("flash layout: kind is \"firmware\" or \"blank\", not " + kind);

    me_region(image, layout);
    nvram(image, area("NVRAM"));
    nvram(image, area("NVRAM_BACKUP"));
    {
        const FlashArea &a = area("FV_BACKUP");
        image.file(image.volume(a, kFileSystem2, true), nullptr, kFileTypeRaw, 0x600);
        // The store's offset is fixed. The file before it ends at 0x560680, far below 0x564000; a
        // much larger payload there would be overwritten by the records.
        record_store(image, layout);
    }
    image.file(image.volume(area("FV_EVENT_LOG"), kFileSystem2, true), nullptr, kFileTypeRaw, 0x100);
    {
        const FlashArea &a = area("IGD");  // the video BIOS table, no volume
        // The text is exactly 16 characters without its terminator, so the filler follows it
        // directly.
        image.put(a.offset, "$VBT NOVA RIDGE ", 16);
        image.noise(a.offset + 16, 0x1400);
    }
    for (const char *name : {"FV_DATA", "FV_MAIN", "FV_US_MR_ROM", "FV_BB_AFTER_MEMORY_WRAPPER",
                             "FV_FSP_S", "FV_FSP_M", "FV_FSP_T"}) {
        const FlashArea &a = area(name);
        uint32_t at = image.volume(a, kFileSystem2, true);
        // Areas of 1 MiB and more, here FV_DATA and FV_MAIN, get the larger first file. Both files
        // must fit the smallest area in the list, 0x10000 bytes; there they end near 0x10A0.
        at = image.file(at, nullptr, kFileTypeFreeform, a.size >= 0x100000 ? 0x3000 : 0x900);
        image.file(at, nullptr, kFileTypeRaw, 0x700);
    }
    {
        const FlashArea &a = area("FV_US_MAIN");
        const uint32_t at = image.volume(a, kFileSystem2, true);
        // This file ends at 0x690280, before the record's fixed place at 0x690400.
        image.file(at, nullptr, kFileTypeFreeform, 0x200);
        const uint32_t length = bsa_record_length(layout);
        uint8_t header[8];
        std::memcpy(header, "BSA_", 4);
        std::memcpy(header + 4, &length, 4);
        image.put(kBsaRecordAt, header, sizeof header);
        image.noise(kBsaRecordAt + sizeof header, length);
    }
    {
        const FlashArea &a = area("FV_BB");
        uint32_t at = image.volume(a, kFileSystem2, true);
        // It ends at 0xF00380, which keeps it clear of the identity file at 0xF00400. That one
        // ends at 0xF004B9, before the next file at 0xF00500.
        image.file(at, nullptr, kFileTypeFreeform, 0x300);
        identity(image, layout["identity"]);
        image.file(kIdentityFileAt + 0x100, nullptr, kFileTypeRaw, 0x2000);
        // The filler covers 0xFFFFC0 to 0xFFFFEF and leaves the last 16 bytes, where an x86
        // processor starts after reset, at 0xFF.
        image.noise(a.offset + a.size - 0x40, 0x30);  // the reset vector's neighbourhood
    }
}

}  // namespace

std::vector<uint8_t> firmware_image(const nlohmann::json &layout) {
    Image image;
    build_image(image, layout);
    return image.take();
}

// Runs the whole build on an image without storage, so bad values and misplaced writes throw here
// at little cost.
void check_firmware_layout(const nlohmann::json &layout) {
    Image dry(true);
    build_image(dry, layout);
}

}  // namespace vboard
