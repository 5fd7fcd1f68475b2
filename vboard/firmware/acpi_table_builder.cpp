// The firmware's ACPI tables, built last so that the DSDT can name the buffers the
// other components published. Layout in RAM at "base":
//   +0x0000 RSDT, +0x2000 FADT, +0x3000 FACS, +0x4000 DSDT, +0x10000 further tables.
#include "vboard/firmware/acpi_table_builder.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <stdexcept>

#include "vboard/board_build.h"

namespace vboard {

// Lays out the ACPI tables in board RAM from the profile and answers later table queries from
// those same bytes. build_acpi fixes the main addresses first, so one table can point to another
// that is not written yet, and collects the further tables' addresses before it writes the RSDT.
// Checksums are computed over finished bytes, so a table's fields must be complete before
// put_table gets it. The board's AcpiTables is the shared state: the build fills in addresses and
// name offsets, provide_table reads them and logs each query. Board::dsdt_names must be filled
// before the build, which reads it once.
uint32_t acpi_signature(const std::string &four) {
    if (four.size() != 4) throw std::runtime_error("acpi: a signature has four characters: " + four);
    // The first character lands in the low byte, so "FACP" gives 0x50434146, the same value read32
    // returns for a table's first four bytes. Each char goes through uint8_t so that one above
    // 0x7F is not sign-extended over the others.
    return uint32_t(uint8_t(four[0])) | uint32_t(uint8_t(four[1])) << 8 |
           uint32_t(uint8_t(four[2])) << 16 | uint32_t(uint8_t(four[3])) << 24;
}

namespace {

// The tables as the board lays them out. Their counterparts on the deliverable side,
// kept apart on purpose: AcpiRsdp, AcpiTableHeader, AcpiFadt, AcpiFacs in
// firmware/acpi_layout.h.
#pragma pack(push, 1)
struct Rsdp {
    char signature[8];
    uint8_t checksum;
    char oem_id[6];
    uint8_t revision;
    uint32_t rsdt;
};
// Starts each table here except the RSDP and the FACS. Its length counts the whole table including
// these 36 bytes, and its checksum makes all of those bytes sum to zero.
struct Header {
    uint32_t signature;
    uint32_t length;
    uint8_t revision;
    uint8_t checksum;
    char oem_id[6];
    char oem_table_id[8];
    uint32_t oem_revision;
    uint32_t creator_id;
    uint32_t creator_revision;
};
// Needs the packing: x_firmware_ctrl sits at offset 132, which is not a multiple of 8, so natural
// alignment could move it to 136 and shift everything after it.
struct Fadt {
    Header header;
    uint32_t firmware_ctrl;
    uint32_t dsdt;
    uint8_t reserved0;
    uint8_t pm_profile;
    uint16_t sci_interrupt;
    uint32_t smi_command;
    uint8_t acpi_enable;
    uint8_t acpi_disable;
    uint8_t s4bios_request;
    uint8_t pstate_control;
    uint32_t pm1a_event_block;
    uint32_t pm1b_event_block;
    uint32_t pm1a_control_block;
    uint32_t pm1b_control_block;
    uint32_t pm2_control_block;
    uint32_t pm_timer_block;
    uint32_t gpe0_block;
    uint32_t gpe1_block;
    uint8_t pm1_event_length;
    uint8_t pm1_control_length;
    uint8_t pm2_control_length;
    uint8_t pm_timer_length;
    uint8_t gpe0_length;
    uint8_t gpe1_length;
    uint8_t gpe1_base;
    uint8_t cstate_control;
    // Covers offsets 96 to 131, which this builder leaves zero; the size of 36 is what puts
    // x_firmware_ctrl at 132.
    uint8_t rest_to_x_fields[36];
    uint64_t x_firmware_ctrl;
    uint64_t x_dsdt;
    uint8_t extended_blocks[128];
};
struct Facs {
    uint32_t signature;
    uint32_t length;
    uint32_t hardware_signature;
    uint32_t waking_vector;
    uint32_t global_lock;
    uint32_t flags;
    uint64_t x_waking_vector;
    uint8_t version;
    uint8_t reserved[31];
};
#pragma pack(pop)
static_assert(sizeof(Rsdp) == 20 && offsetof(Rsdp, rsdt) == 16, "RSDP layout");
static_assert(sizeof(Header) == 36, "table header layout");
static_assert(offsetof(Fadt, firmware_ctrl) == 36 && offsetof(Fadt, dsdt) == 40 &&
                  offsetof(Fadt, smi_command) == 48 && offsetof(Fadt, pm1a_event_block) == 56 &&
                  offsetof(Fadt, pm_timer_block) == 76 && offsetof(Fadt, pm1_event_length) == 88 &&
                  offsetof(Fadt, x_firmware_ctrl) == 132 && offsetof(Fadt, x_dsdt) == 140 &&
                  sizeof(Fadt) == 276,
              "FADT layout");
static_assert(sizeof(Facs) == 64 && offsetof(Facs, global_lock) == 16, "FACS layout");

// Offsets from the profile's base. The further tables start at kMoreAt, each on a 0x40-byte
// boundary relative to it.
constexpr uint32_t kRsdtAt = 0x0000, kFadtAt = 0x2000, kFacsAt = 0x3000, kDsdtAt = 0x4000,
                   kMoreAt = 0x10000, kMoreStride = 0x40;
// The gaps up to the next fixed table: 0x2000 bytes hold an RSDT of at most 2039 entries ((8192 -
// 36) / 4), and 0xC000 bytes hold a DSDT of at most 4911 names ((49152 - 36) / 10).
constexpr uint32_t kRsdtRoom = kFadtAt - kRsdtAt, kDsdtRoom = kMoreAt - kDsdtAt;
constexpr uint8_t kAmlName = 0x08, kAmlDword = 0x0C;

}  // namespace

// With these values the RSDT is at 0x07F00000 and the RSDP at 0xE0000 + 0x105A0 = 0xF05A0. A null
// dsdt_length keeps the true length in the DSDT header.
Json acpi_defaults() {
    return Json::parse(R"({
      "base": "0x07F00000",
      "rsdp": true,
      "rsdp_offset": "0x105A0",
      "fadt_signature": "FACP",
      "tables_before_fadt": 0,
      "tables_after_fadt": [ { "signature": "APIC", "length": "0x90" },
                             { "signature": "HPET", "length": "0x38" },
                             { "signature": "MCFG", "length": "0x3C" } ],
      "dsdt_omit": [],
      "dsdt_length": null,
      "global_lock": 0,
      "hardware_reduced": false
    })");
}

namespace {

// Returns the byte that brings the sum of the range to zero modulo 256: bytes 0x10 and 0xF5 sum to
// 0x05 after the carry is dropped, so the result is 0xFB. The checksum field must hold zero while
// this runs, or its old value is counted too.
uint8_t checksum_of(const uint8_t *p, size_t n) {
    uint8_t sum = 0;
    for (size_t i = 0; i < n; ++i) sum = static_cast<uint8_t>(sum + p[i]);
    return static_cast<uint8_t>(-sum);
}

// Copies exactly four signature bytes, without a terminator, and leaves the checksum zero for
// put_table to set. The caller passes the full table length, header included.
Header header(const char *signature, uint32_t length, uint8_t revision) {
    Header h{};
    std::memcpy(&h.signature, signature, 4);
    h.length = length;
    h.revision = revision;
    std::memcpy(h.oem_id, "ORVA  ", 6);
    std::memcpy(h.oem_table_id, "NOVARDGE", 8);
    h.oem_revision = 1;
    std::memcpy(&h.creator_id, "VBRD", 4);
    h.creator_revision = 1;
    return h;
}

// Writes a table, setting its checksum over its bytes (header included).
void put_table(Board &board, uint32_t at, std::vector<uint8_t> bytes) {
    // Cleared first because the field lies inside the summed range.
    bytes[offsetof(Header, checksum)] = 0;
    bytes[offsetof(Header, checksum)] = checksum_of(bytes.data(), bytes.size());
    if (!board.memory.write(at, bytes.data(), bytes.size()))
        throw std::runtime_error("acpi: table at " + hex(at) + " is not in RAM");
}

// Takes the object's memory as it is, so it fits only plain packed structs whose layout is already
// the table's byte layout.
template <class T>
std::vector<uint8_t> bytes_of(const T &t) {
    const uint8_t *p = reinterpret_cast<const uint8_t *>(&t);
    return std::vector<uint8_t>(p, p + sizeof t);
}

// Encodes each name as ten bytes: the name opcode, four characters, the DWord prefix and a
// little-endian value. Names in dsdt_omit are skipped before their length is checked, and take no
// space. The value's offset inside the table is recorded in t.dsdt_names.
std::vector<uint8_t> build_dsdt(Board &board, const Json &section, AcpiTables &t) {
    std::vector<std::string> omit;
    for (const Json &n : section["dsdt_omit"]) omit.push_back(n.get<std::string>());
    std::vector<uint8_t> aml;
    for (const auto &[name, value] : board.dsdt_names) {
        if (std::find(omit.begin(), omit.end(), name) != omit.end()) continue;
        if (name.size() != 4) throw std::runtime_error("acpi: DSDT name is not four characters: " + name);
        aml.push_back(kAmlName);
        aml.insert(aml.end(), name.begin(), name.end());
        aml.push_back(kAmlDword);
        // Must run after the prefix and before the value, when the current end is where the value
        // begins: 36 + 6 = 42 for the first name, 52 for the second.
        t.dsdt_names.emplace_back(name, static_cast<uint32_t>(sizeof(Header) + aml.size()));
        for (int i = 0; i < 4; ++i) aml.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
    const uint32_t length = static_cast<uint32_t>(sizeof(Header) + aml.size());
    if (length > kDsdtRoom) throw std::runtime_error("acpi: DSDT too long");
    std::vector<uint8_t> bytes = bytes_of(header("DSDT", length, 2));
    bytes.insert(bytes.end(), aml.begin(), aml.end());
    return bytes;
}

// Windows' GetSystemFirmwareTable for the 'ACPI' provider: the table's size, and a
// copy only when the buffer holds all of it.
uint32_t provide_table(Board &board, uint32_t provider, uint32_t id, void *buffer, uint32_t size) {
    AcpiTables &t = board.acpi();
    uint32_t result = 0;
    uint32_t address = 0;
    // The provider code has its first character in the high byte, the reverse of the table ids
    // compared below.
    if (provider == AcpiTables::kProvider) {
        // Signatures are read from RAM at query time, so a table changed there is matched as it
        // now stands. The first match in RSDT order wins, so of several SSDT tables only the first
        // can be fetched.
        for (uint32_t entry : t.rsdt_entries)
            if (board.memory.read32(entry) == id) {
                address = entry;
                break;
            }
        // The DSDT has no RSDT entry, so it is found through its recorded address; this works even
        // when the FADT's 32-bit pointer is zero.
        if (!address && id == acpi_signature("DSDT")) address = t.dsdt;
    }
    if (address) {
        // A table's length is whatever its header says: only a table that lies in
        // backed memory is answered, and it is copied straight from there.
        const uint32_t length = board.memory.read32(address + offsetof(Header, length));
        // A length below 36 cannot cover its own header and is treated as not found, as is one
        // that runs out of backed memory; both give a result of 0.
        const uint8_t *table = length >= sizeof(Header) ? board.memory.at(address, length) : nullptr;
        if (table) {
            result = length;
            // A null or short buffer still gets the size as the result, so a caller can ask once
            // for the size and again for the bytes.
            if (buffer && size >= length) std::memcpy(buffer, table, length);
        }
    }
    // Failed queries are logged too, with result 0.
    t.provider_calls.push_back({provider, id, size, result});
    return result;
}

}  // namespace

void build_acpi(Board &board, const Json &section) {
    AcpiTables &t = board.acpi();
    // Starts from empty so that a rebuild does not append to the old entries, names and logged
    // calls. The rsdp address stays 0 if the profile turns the RSDP off.
    t = AcpiTables{};
    const uint32_t base = static_cast<uint32_t>(to_u64(section["base"]));
    t.rsdt = base + kRsdtAt;
    t.fadt = base + kFadtAt;
    t.facs = base + kFacsAt;
    t.dsdt = base + kDsdtAt;

    // Further tables: a plain header with its length's worth of zero bytes after it.
    struct Extra {
        std::string signature;
        uint32_t length;
    };
    std::vector<Extra> before, after;
    const uint64_t fillers = to_u64(section["tables_before_fadt"]);
    for (uint64_t i = 0; i < fillers; ++i) before.push_back({"SSDT", sizeof(Header)});
    for (const Json &e : section["tables_after_fadt"])
        after.push_back({e.at("signature").get<std::string>(), static_cast<uint32_t>(to_u64(e.at("length")))});
    uint32_t next = base + kMoreAt;
    auto place = [&](const Extra &e) {
        const uint32_t at = next;
        // Rounds up to whole 0x40-byte slots: a length of 0x90 takes 0xC0, while 0x38 and 0x3C
        // take 0x40 each.
        next += (e.length + kMoreStride - 1) / kMoreStride * kMoreStride;
        std::vector<uint8_t> bytes = bytes_of(header(e.signature.c_str(), e.length, 1));
        bytes.resize(std::max<size_t>(e.length, sizeof(Header)), 0);
        put_table(board, at, bytes);
        t.rsdt_entries.push_back(at);
    };
    for (const Extra &e : before) place(e);
    // The FADT's place in the RSDT is set here, between the two groups, although its bytes are
    // written later; tables_before_fadt thus moves it down the list.
    t.rsdt_entries.push_back(t.fadt);
    for (const Extra &e : after) place(e);

    // RSDT.
    const uint32_t rsdt_length = static_cast<uint32_t>(sizeof(Header) + 4 * t.rsdt_entries.size());
    if (rsdt_length > kRsdtRoom) throw std::runtime_error("acpi: too many RSDT entries");
    std::vector<uint8_t> rsdt = bytes_of(header("RSDT", rsdt_length, 1));
    // Entries are 32-bit little-endian addresses, written once all tables have been placed.
    for (uint32_t e : t.rsdt_entries)
        for (int i = 0; i < 4; ++i) rsdt.push_back(static_cast<uint8_t>(e >> (8 * i)));
    put_table(board, t.rsdt, rsdt);

    // FADT.
    const std::string fadt_signature = section["fadt_signature"].get<std::string>();
    if (fadt_signature.size() != 4) throw std::runtime_error("acpi: FADT signature is four characters");
    Fadt fadt{};
    // The signature may differ from "FACP", and provide_table then finds this table only under the
    // changed one.
    fadt.header = header(fadt_signature.c_str(), sizeof(Fadt), 6);
    fadt.firmware_ctrl = t.facs;
    fadt.dsdt = t.dsdt;
    fadt.pm_profile = 1;  // desktop
    fadt.sci_interrupt = 9;
    fadt.smi_command = board.smi.port();
    fadt.acpi_enable = 0xA0;
    fadt.acpi_disable = 0xA1;
    // The register blocks are fixed distances from the PM1 port: for a port of 0x1800, control is
    // at 0x1804, the timer at 0x1808 and GPE0 at 0x1880.
    const uint16_t pm = board.pm1().port;
    fadt.pm1a_event_block = pm;
    fadt.pm1a_control_block = pm + 4u;
    fadt.pm_timer_block = pm + 8u;
    fadt.gpe0_block = pm + 0x80u;
    fadt.pm1_event_length = 4;
    fadt.pm1_control_length = 2;
    fadt.pm_timer_length = 4;
    fadt.gpe0_length = 0x20;
    fadt.x_firmware_ctrl = t.facs;
    fadt.x_dsdt = t.dsdt;
    // A hardware-reduced machine's FADT (as common virtual machines serve it): no
    // FACS, no SMI command port, and the DSDT named by the 64-bit field alone.
    if (section["hardware_reduced"].get<bool>()) {
        fadt.firmware_ctrl = 0;
        fadt.x_firmware_ctrl = 0;
        fadt.smi_command = 0;
        fadt.acpi_enable = fadt.acpi_disable = 0;
        fadt.dsdt = 0;
    }
    put_table(board, t.fadt, bytes_of(fadt));

    // FACS (no checksum of its own).
    Facs facs{};
    std::memcpy(&facs.signature, "FACS", 4);
    facs.length = sizeof(Facs);
    facs.hardware_signature = 0x4F525641;
    // The starting state of the Global Lock word comes from the profile, so a boot can begin with
    // the lock already held.
    facs.global_lock = static_cast<uint32_t>(to_u64(section["global_lock"]));
    facs.version = 2;
    if (!board.memory.write(t.facs, &facs, sizeof facs)) throw std::runtime_error("acpi: FACS is not in RAM");

    // DSDT; its length field may be made to claim more than the table has.
    std::vector<uint8_t> dsdt = build_dsdt(board, section, t);
    put_table(board, t.dsdt, dsdt);
    // Patched in RAM after the checksum was set, so the checksum still belongs to the true length.
    // provide_table trusts the patched value, and answers 0 if it reaches outside backed memory.
    if (!section["dsdt_length"].is_null())
        board.memory.write32(t.dsdt + offsetof(Header, length), static_cast<uint32_t>(to_u64(section["dsdt_length"])));

    // RSDP, at any byte offset of the BIOS area.
    if (section["rsdp"].get<bool>()) {
        const uint64_t offset = to_u64(section["rsdp_offset"]);
        // All 20 bytes must fit, so the last accepted offset is 0x20000 - 20 = 0x1FFEC.
        if (offset > AcpiTables::kBiosAreaSize - sizeof(Rsdp))
            throw std::runtime_error("acpi: RSDP offset " + hex(offset) + " is outside the BIOS area");
        Rsdp rsdp{};
        std::memcpy(rsdp.signature, "RSD PTR ", 8);
        std::memcpy(rsdp.oem_id, "ORVA  ", 6);
        rsdp.rsdt = t.rsdt;
        // The struct was zeroed, so its checksum field adds nothing to this sum.
        rsdp.checksum = checksum_of(reinterpret_cast<const uint8_t *>(&rsdp), sizeof rsdp);
        t.rsdp = static_cast<uint32_t>(AcpiTables::kBiosArea + offset);
        board.memory.write(t.rsdp, &rsdp, sizeof rsdp);
    }

    // Captures the board by reference: the function is valid only while this Board object exists
    // at the same address.
    board.firmware_table_provider = [&board](uint32_t provider, uint32_t id, void *buffer, uint32_t size) {
        return provide_table(board, provider, id, buffer, size);
    };
}

VBOARD_PROFILE_SHAPE(dsdt_omit, "acpi.dsdt_omit[]", "RAMB");

}  // namespace vboard
