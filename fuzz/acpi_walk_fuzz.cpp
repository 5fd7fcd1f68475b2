// The ACPI walk on arbitrary tables in the board's memory: the RSDP search of the BIOS
// area, the RSDT entries, the FADT (by signature or by its DSDT pointer), the FACS and
// its Global Lock word, the DSDT and the name searches in it.
//
// Input: a flag byte, then the RSDP (its offset in the BIOS area and its bytes), the
// RSDT, FADT, FACS and DSDT as length-prefixed blobs written over the board's own
// tables at their addresses, then the lookup's arguments.
#include <cstdlib>

#include "firmware/acpi_facts.h"
#include "firmware/acpi_tables.h"
#include "firmware/global_lock.h"
#include "fuzz_support.h"
#include "vboard/firmware/acpi_table_builder.h"

namespace {

constexpr uint8_t kNoTableService = 0x01;  // GetSystemFirmwareTable not offered
constexpr uint8_t kTakeGlobalLock = 0x02;

// Room of each table at the board's addresses.
constexpr size_t kRsdpRoom = 36, kRsdtRoom = 0x2000, kFadtRoom = 0x1000, kFacsRoom = 0x1000,
                 kDsdtRoom = 0xC000;

struct Place {
    uint32_t vboard::AcpiTables::*address;
    size_t room;
};
// In input order, after the RSDP.
const Place kTables[] = {
    {&vboard::AcpiTables::rsdt, kRsdtRoom},
    {&vboard::AcpiTables::fadt, kFadtRoom},
    {&vboard::AcpiTables::facs, kFacsRoom},
    {&vboard::AcpiTables::dsdt, kDsdtRoom},
};

// The DSDT names Brindle's firmware services search for, each with its lookup. The
// update module's "WXTB" search runs in capsule_fuzz; a lookup of "ANVM" joins here
// as a row when the code that makes it lands.
struct NameSearch {
    const char *name;
    uint32_t (*lookup)();
};
const NameSearch kNameSearches[] = {
    {"RAMB", FindRambAddress},
};

// The board's bytes where the input's tables go (the BIOS area, then each table's room),
// taken once and put back after every input.
struct Saved {
    uint64_t at;
    fuzz::Bytes bytes;
};
std::vector<Saved> board_tables() {
    const vboard::AcpiTables &t = fuzz::dev::acpi();
    std::vector<Saved> out = {{vboard::AcpiTables::kBiosArea, fuzz::board_bytes(vboard::AcpiTables::kBiosArea, vboard::AcpiTables::kBiosAreaSize)}};
    for (const Place &p : kTables) out.push_back({t.*p.address, fuzz::board_bytes(t.*p.address, p.room)});
    return out;
}

void write_tables(vboard::Board &b, fuzz::Reader &in) {
    const vboard::AcpiTables &t = fuzz::dev::acpi();
    const uint32_t rsdp_offset = in.u16() % (vboard::AcpiTables::kBiosAreaSize - kRsdpRoom);
    const fuzz::Bytes rsdp = in.blob(kRsdpRoom);
    if (t.rsdp) {  // the board's own RSDP goes, so only the input's one is found
        const fuzz::Bytes zeros(kRsdpRoom, 0);
        b.memory.write(t.rsdp, zeros.data(), zeros.size());
    }
    b.memory.write(vboard::AcpiTables::kBiosArea + rsdp_offset, rsdp.data(), rsdp.size());
    for (const Place &p : kTables) {
        const fuzz::Bytes bytes = in.blob(p.room);
        b.memory.write(t.*p.address, bytes.data(), bytes.size());
    }
}

}  // namespace

FUZZ_SEEDS(seeds) {
    struct Variant {
        const char *name;
        const char *profile;
        uint8_t flags;
    };
    const Variant variants[] = {
        {"default", "{}", 0},
        {"walk", "{}", kNoTableService | kTakeGlobalLock},
        {"no_ramb", R"({"variables": {"publish_mailbox": false}})", kNoTableService},
        {"renamed_fadt", R"({"acpi": {"fadt_signature": "FADT"}})", kNoTableService},
        {"tables_before_fadt", R"({"acpi": {"tables_before_fadt": 3}})", kNoTableService},
        {"lock_owned", R"({"acpi": {"global_lock": 2}})", kNoTableService | kTakeGlobalLock},
    };
    for (const Variant &v : variants) {
        fuzz::fresh_board(vboard::Json::parse(v.profile));
        const vboard::AcpiTables &t = fuzz::dev::acpi();
        auto length_of = [](uint32_t at) { return fuzz::dev::board().memory.read32(at + 4); };
        fuzz::Writer w;
        w.u8(v.flags);
        w.u16(uint16_t(t.rsdp - vboard::AcpiTables::kBiosArea)).blob(fuzz::board_bytes(t.rsdp, 20));
        w.blob(fuzz::board_bytes(t.rsdt, length_of(t.rsdt)));
        w.blob(fuzz::board_bytes(t.fadt, length_of(t.fadt)));
        w.blob(fuzz::board_bytes(t.facs, 64));
        w.blob(fuzz::board_bytes(t.dsdt, length_of(t.dsdt)));
        w.u32(vboard::acpi_signature("APIC")).u16(0x100);
        seeds.add(v.name, w.out);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::fresh_module_life();
    fuzz::Reader in(data, size);
    const uint8_t flags = in.u8();
    // One board for every input: the tables go back after each.
    static const std::vector<Saved> saved = (fuzz::fresh_board(), board_tables());
    vboard::Board &b = fuzz::dev::board();
    b.firmware_table_api = !(flags & kNoTableService);
    fuzz::start_input_on_kept_board();
    write_tables(b, in);
    const uint32_t signature = in.u32();
    const uint32_t copy_size = in.u16() % 0x2001;

    FindAcpiTable(AcpiSignature("FACP"));
    fuzz::require_nothing_kept("FindAcpiTable(FACP)");
    FindAcpiTable(signature);
    fuzz::require_nothing_kept("FindAcpiTable");

    // Exactly the size asked for, so a copy past it is caught.
    void *copy = std::malloc(copy_size ? copy_size : 1);
    GetAcpiTable(signature, copy, copy_size);
    std::free(copy);
    fuzz::require_nothing_kept("GetAcpiTable");

    GetPm1aEventBlock();
    fuzz::require_nothing_kept("GetPm1aEventBlock");
    for (const NameSearch &s : kNameSearches) {
        s.lookup();
        fuzz::require_nothing_kept(s.name);
    }

    if (flags & kTakeGlobalLock) {
        WaitGlobalLockEnabled(2);
        if (AcquireGlobalLock(2)) ReleaseGlobalLock();
        fuzz::require_nothing_kept("the Global Lock");
    }
    for (const Saved &s : saved) b.memory.write(s.at, s.bytes.data(), s.bytes.size());
    return 0;
}
