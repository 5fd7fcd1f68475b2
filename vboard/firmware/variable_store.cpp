// The firmware's UEFI variable store and its variable mailbox: SMI 0x90 reads the
// 272-byte request record from the "RAMB" buffer, carries it out on the store and,
// for a read, leaves the field's value in the record.
#include "vboard/firmware/variable_store.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "vboard/firmware/acpi_table_builder.h"
#include "vboard/board_build.h"
#include "vboard/firmware/firmware_lock_holder.h"

namespace vboard {

namespace {

// The request record as the firmware reads it (its counterpart on the deliverable side,
// kept apart on purpose: VariableRequest in firmware/variable_mailbox.h).
#pragma pack(push, 1)
struct MailboxRecord {
    uint32_t offset;
    uint32_t width;
    uint32_t value;
    uint32_t command;
    uint8_t vendor_guid[16];
    // Room for 119 UTF-16 units and a terminator; mailbox_request() refuses a name that fills all
    // 120.
    uint16_t name[120];
};
#pragma pack(pop)
// Four 32-bit fields, a 16-byte GUID and 120 two-byte units: 16 + 16 + 240 = 272.
static_assert(sizeof(MailboxRecord) == 272, "mailbox record is 272 bytes");
static_assert(offsetof(MailboxRecord, value) == 8 && offsetof(MailboxRecord, command) == 12 &&
                  offsetof(MailboxRecord, vendor_guid) == 16 && offsetof(MailboxRecord, name) == 32,
              "mailbox record layout");

constexpr char kNvBlob[] = "uefi_variables";
// Opens the saved blob. A change to the format written by serialize() needs a new magic, or
// deserialize() would misread older state files.
constexpr char kBlobMagic[4] = {'U', 'V', 'S', '1'};

}  // namespace

// Every variable the item module reads or writes, sized past every field it names.
// Fan settings: control bytes 0x00/0x18/0x30 at 0 (automatic: the detected mode), the
// detect bytes at 1 (PWM, as the chassis headers' sense pads read), minimum-speed
// bytes 7/31/55 at 3 (400 rpm).
// Overclocking settings: what the firmware last set, as the board's controllers hold
// it. The core and graphics VRM bytes (0x14F, 0x161) at 0: no VRM override, the rails
// in offset mode at no offset. The rail bytes hold position + 1 (16-bit): the
// regulator's rails at their zero positions (processor input 30, PLL termination 25,
// DRAM 40) and the four pad-switched rails nominal (position 0). The load-line bytes
// (0x4A4 core, 0x4B1 graphics) and phase byte (0x4AD) also hold position + 1: level 5
// (position 4, register value 0x66) on both rails and the standard phase profile.
Json variables_defaults() {
    // Offsets are JSON keys and therefore strings; load_defaults() turns them into numbers. Bytes
    // not listed start at 0. A 16-bit field takes two entries, low byte first: "0x17F": 31 with
    // "0x180": 0 is 31, position 30 plus 1.
    return Json::parse(R"({
      "mailbox": "0x07E00000",
      "publish_mailbox": true,
      "handles_requests": true,
      "store": {
        "Setup": { "guid": "EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9", "size": "0x1000",
                   "bytes": { "0x02": 1, "0x50": 1, "0x51": 0 } },
        "OrvaVeerFanSetupData": { "guid": "EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9", "size": "0x80",
                   "bytes": { "0x00": 0, "0x07": 3, "0x18": 0, "0x1F": 3, "0x30": 0, "0x37": 3 } },
        "OrvaFanSetupFeatures": { "guid": "EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9", "size": "0x10",
                   "bytes": { "0x00": 1, "0x01": 1, "0x03": 1 } },
        "SetupLedData": { "guid": "EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9", "size": "0x10",
                   "bytes": {} },
        "CpuSetup": { "guid": "B08F97FF-E6E8-4193-A997-5E9E9B0ADB32", "size": "0x200",
                   "bytes": { "0x0A": 1, "0x15": 1, "0x4C": 1 } },
        "PchSetup": { "guid": "4570B7F1-ADE8-4943-8DC3-406472842384", "size": "0x600",
                   "bytes": { "0x53": 0, "0x54": 0, "0x55": 0, "0x56": 0, "0x57": 0, "0x58": 0,
                              "0x11C": 4, "0x518": 0 } },
        "SaSetup": { "guid": "72C5E28C-7783-43A1-8767-FAD73FCCAFA4", "size": "0x400",
                   "bytes": { "0xAD": 0, "0xAE": 0, "0x37B": 0 } },
        "VARSTORE_OCMR_SETTINGS_NAME": { "guid": "A3A3B874-7636-4182-BA1E-F52C584494E3",
                   "size": "0x500",
                   "bytes": { "0x00": 0, "0x2F": 0, "0x30": 1, "0x34": 0,
                              "0x14F": 0, "0x161": 0,
                              "0x17F": 31, "0x180": 0, "0x189": 1, "0x18A": 0,
                              "0x18B": 26, "0x18C": 0, "0x193": 41, "0x194": 0,
                              "0x208": 1, "0x209": 0, "0x20A": 1, "0x20B": 0,
                              "0x20C": 1, "0x20D": 0,
                              "0x4A4": 5, "0x4AD": 1, "0x4B1": 5 } },
        "VARSTORE_OCMR_SETTINGS_AP_DATA_NAME": { "guid": "A3A3B874-7636-4182-BA1E-F52C584494E3",
                   "size": "0x20",
                   "bytes": { "0x00": 8, "0x01": 16, "0x02": 57, "0x03": 57, "0x04": 55,
                              "0x05": 55, "0x06": 55, "0x07": 55, "0x08": 55, "0x09": 55,
                              "0x0B": 22 } },
        "OsIndications": { "guid": "8BE4DF61-93CA-11D2-AA0D-00E098032B8C", "size": 8,
                   "bytes": {} },
        "AmiWrapperSetup": { "guid": "C61C31A3-CB5D-46DD-9FE5-8A82BBC72483", "size": 4,
                   "bytes": { "0x03": 3 } },
        "FTMActiveFlag": { "guid": "4034591C-48EA-4CDC-864F-E7CB61CFD0F2", "size": 1,
                   "bytes": {} }
      }
    })");
}

namespace {

// Replaces the store's contents with the profile's variables. A bad entry throws midway, leaving
// the variables loaded up to then.
void load_defaults(VariableStore &store, const Json &section) {
    store.clear();
    for (const auto &[name, v] : section["store"].items()) {
        // A null entry leaves the variable out, which lets a profile remove one of the defaults.
        if (v.is_null()) continue;
        const std::string path = "variables.store." + name;
        // The size is held to the limit before the buffer is allocated, and the buffer starts
        // zeroed.
        std::vector<uint8_t> data(
            profile_number(v.at("size"), path + ".size", VariableStore::kSizeLimit, "bytes a variable can have"), 0);
        if (v.contains("bytes"))
            for (const auto &[offset, value] : v["bytes"].items()) {
                const std::string at_path = path + ".bytes." + offset;
                // Needed before the next check: with no data, data.size() - 1 would wrap to a huge
                // number and let the offset through.
                if (data.empty())
                    throw std::runtime_error("variables: byte " + offset + " is past the end of " + name);
                // The key goes through the same number parser as the values, so "0x14F" is
                // accepted as an offset. The highest one allowed is the variable's last byte.
                const size_t at = profile_number(Json(offset), at_path + " (its offset)", data.size() - 1,
                                                 "the last byte of " + name);
                data[at] = static_cast<uint8_t>(profile_number(value, at_path, 0xFF, "a byte holds"));
            }
        // Without "attributes" a variable gets 7: non-volatile with boot-service and runtime
        // access.
        const uint32_t attributes =
            v.contains("attributes")
                ? uint32_t(profile_number(v["attributes"], path + ".attributes", 0xFFFFFFFF, "32 bits hold"))
                : 7;
        store.set(VariableStore::widen(name), parse_guid(v.at("guid").get<std::string>()),
                  std::move(data), attributes);
    }
}

// SMI 0x90: one request from the mailbox buffer.
void mailbox_request(Board &board) {
    // Each request ends as an entry in `store.requests`, and each failed one also as a board note.
    VariableStore &store = board.variables();
    MailboxRequest r;
    MailboxRecord record{};
    if (!board.memory.read(store.mailbox, &record, sizeof record)) {
        r.outcome = MailboxRequest::NoRecord;
        store.requests.push_back(r);
        board.note("variable mailbox: no request record at " + hex(store.mailbox));
        return;
    }
    // The log keeps the record's bytes as they arrived, before a read puts its value into the
    // buffer.
    const uint8_t *raw = reinterpret_cast<const uint8_t *>(&record);
    r.record.assign(raw, raw + sizeof record);
    // The lock state is only recorded; the request is carried out the same way whether or not the
    // OS holds the lock.
    r.lock_held_by_os = board.global_lock().held_by_os();
    r.command = record.command;
    r.offset = record.offset;
    r.width = record.width;
    std::memcpy(r.guid.data(), record.vendor_guid, 16);
    size_t length = 0;
    while (length < 120 && record.name[length] != 0) ++length;
    r.name.assign(reinterpret_cast<const char16_t *>(record.name), length);

    // The first check that fails decides the outcome, and later ones rely on earlier ones: the
    // lookup needs a terminated name, and the range check needs the variable found. The range
    // check subtracts instead of adding, because offset 0xFFFFFFFF plus width 4 would wrap to 3
    // and seem to fit.
    UefiVariable *var = nullptr;
    if (r.command != VariableStore::kReadField && r.command != VariableStore::kWriteField)
        r.outcome = MailboxRequest::BadCommand;
    else if (length == 120)
        r.outcome = MailboxRequest::BadName;  // no terminator inside the record
    else if (!(var = store.find(r.name, r.guid)))
        r.outcome = MailboxRequest::UnknownVariable;
    else if (r.width < 1 || r.width > 4)
        r.outcome = MailboxRequest::BadWidth;
    else if (r.offset > var->data.size() || var->data.size() - r.offset < r.width)
        r.outcome = MailboxRequest::OutOfRange;

    // The value is logged even when the write is refused. Bytes go in low first and those above
    // the width are ignored: 0x1234 with width 2 stores 0x34 at the offset and 0x12 after it.
    if (r.command == VariableStore::kWriteField) {
        r.value = record.value;
        if (r.outcome == MailboxRequest::Done)
            for (uint32_t i = 0; i < r.width; ++i)
                var->data[r.offset + i] = static_cast<uint8_t>(r.value >> (8 * i));
    } else if (r.command == VariableStore::kReadField) {
        // Gathers the field low byte first, the reverse of the write above.
        if (r.outcome == MailboxRequest::Done)
            for (uint32_t i = 0; i < r.width; ++i) r.value |= uint32_t(var->data[r.offset + i]) << (8 * i);
        // The value field is written after a failed read too. The record has no status field, so
        // the requester can't tell a failure from the value alone.
        board.memory.write(store.mailbox + offsetof(MailboxRecord, value), &r.value, 4);
    }
    // Indexed by the outcome, so the texts must keep the order of MailboxRequest's enumerators.
    // The empty first text belongs to a request that succeeded, which prints no note.
    static const char *const kWhy[] = {"", "unknown variable", "field past the variable's end",
                                       "unsupported width", "unknown command", "name without terminator",
                                       ""};
    if (r.outcome != MailboxRequest::Done)
        board.note("variable mailbox: " + std::string(r.command == VariableStore::kWriteField ? "write" : "read") +
                   " of \"" + VariableStore::narrow(r.name) + "\" {" + guid_text(r.guid) + "} offset " +
                   hex(r.offset) + " width " + std::to_string(r.width) + ": " + kWhy[r.outcome]);
    // Moved into the log last, since the note above still reads it.
    store.requests.push_back(std::move(r));
}

}  // namespace

// Fills the store from saved state if there is any, otherwise from the profile, then sets up the
// mailbox buffer, its SMI handler and the saver that writes the store back.
void build_variables(Board &board, const Json &section) {
    VariableStore &store = board.variables();
    // The cached defaults are carried across the reset; assigning a new VariableStore would lose
    // them and force the profile to be parsed again.
    VariableStore::Defaults defaults = std::move(store.defaults);
    store = VariableStore{};
    store.defaults = std::move(defaults);
    std::vector<uint8_t> saved;
    std::string why;
    // Saved state wins over the profile: once a blob exists, the section's "store" entries are not
    // applied. A blob that can't be decoded stops the build instead of falling back to defaults.
    if (!board.nv_load(kNvBlob, saved)) {
        const Json &overrides = board.overrides_of("variables");
        // The cache is good only for the overrides it was built from; with different ones the
        // variables are loaded again.
        if (store.defaults.built && store.defaults.overrides == overrides) {
            store.take_defaults();
        } else {
            load_defaults(store, section);
            // The snapshot is taken before a request can change the store, so it holds the
            // defaults and not later writes.
            store.defaults = {true, overrides, store.all()};
        }
    } else if (!store.deserialize(saved, &why))
        throw std::runtime_error("state file " + board.state_store().committed_file(kNvBlob) + ": " + why);

    // The upper bound keeps the mailbox address plus its size within 32 bits.
    store.mailbox = static_cast<uint32_t>(profile_number(section["mailbox"], "variables.mailbox",
                                                         0xFFFFFFFF - VariableStore::kMailboxSize,
                                                         "where a 64 KiB mailbox fits below 4 GiB"));
    // Clears whatever an earlier record left behind and checks that the whole buffer is in RAM.
    if (!board.memory.fill(store.mailbox, 0, VariableStore::kMailboxSize))
        throw std::runtime_error("variables: mailbox at " + hex(store.mailbox) + " is not in RAM");
    // Leaving the name unpublished only hides the address; the SMI still reads the record from
    // `store.mailbox`.
    if (section["publish_mailbox"].get<bool>()) board.dsdt_names["RAMB"] = store.mailbox;

    // Without "handles_requests" the SMI is taken but the record is left as it was.
    if (section["handles_requests"].get<bool>())
        board.smi.on(VariableStore::kMailboxSmi, [&board](const VanduRegisterBlock &) { mailbox_request(board); });
    else
        board.smi.on(VariableStore::kMailboxSmi, [&board](const VanduRegisterBlock &) {
            board.note("variable mailbox: request left unhandled");
        });
    // The store is serialized when the saver runs, not here, so everything written to it until
    // then is saved.
    board.add_saver([&board] { board.nv_save(kNvBlob, board.variables().serialize()); });
}

namespace {

// Low byte first whatever the host's byte order, matching get32 in deserialize().
void put32(std::vector<uint8_t> &out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace

// Takes a GUID in its 36-character text form, with or without braces, and returns its 16 bytes in
// memory order. Other text throws.
Guid parse_guid(const std::string &text) {
    std::string t = text;
    if (t.size() == 38 && t.front() == '{' && t.back() == '}') t = t.substr(1, 36);
    unsigned d1 = 0, d2 = 0, d3 = 0, b[8] = {};
    // %n stores how many characters were consumed and isn't counted among the 11 conversions.
    // Requiring 36 shows that the last group was read to the end of the text.
    int used = 0;
    if (t.size() != 36 ||
        std::sscanf(t.c_str(), "%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x%n", &d1, &d2, &d3, &b[0], &b[1],
                    &b[2], &b[3], &b[4], &b[5], &b[6], &b[7], &used) != 11 ||
        used != 36)
        throw std::runtime_error("not a GUID: " + text);
    Guid g{};
    // The first three groups are stored low byte first and the last eight bytes in text order:
    // EC87D643-EBA4-4BB5 becomes 43 D6 87 EC, A4 EB, B5 4B.
    for (int i = 0; i < 4; ++i) g[i] = static_cast<uint8_t>(d1 >> (8 * i));
    g[4] = static_cast<uint8_t>(d2), g[5] = static_cast<uint8_t>(d2 >> 8);
    g[6] = static_cast<uint8_t>(d3), g[7] = static_cast<uint8_t>(d3 >> 8);
    for (int i = 0; i < 8; ++i) g[8 + i] = static_cast<uint8_t>(b[i]);
    return g;
}

// The reverse of parse_guid(): the byte indexes run backwards within the first three groups. The
// text is 36 characters in upper case, without braces.
std::string guid_text(const Guid &g) {
    char text[40];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                  g[3], g[2], g[1], g[0], g[5], g[4], g[7], g[6], g[8], g[9], g[10], g[11], g[12], g[13],
                  g[14], g[15]);
    return text;
}

// Copies each char to one UTF-16 unit without decoding, so it is right for ASCII alone; UTF-8
// sequences would come out as separate units.
std::u16string VariableStore::widen(const std::string &ascii) {
    return std::u16string(ascii.begin(), ascii.end());
}

// For messages only: units from 0x80 up become '?', so different names can give the same text and
// the result is no key for a lookup.
std::string VariableStore::narrow(const std::u16string &name) {
    std::string out;
    for (char16_t c : name) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    return out;
}

// Looks up by a view of the name, without building a key string. The pointer leads into the store,
// so it must not be used after that variable is erased or the store is reloaded.
UefiVariable *VariableStore::find(const std::u16string &name, const Guid &guid) {
    auto it = vars_.find(std::pair<std::u16string_view, const Guid &>(name, guid));
    return it == vars_.end() ? nullptr : &it->second;
}

// Ignores the GUID and returns the first match in the store's order. Where two GUIDs share a name,
// use the lookup above to choose.
UefiVariable *VariableStore::find(const std::string &name) {
    const std::u16string wide = widen(name);
    for (auto &[key, var] : vars_)
        if (key.first == wide) return &var;
    return nullptr;
}

// Creates the variable or replaces it whole: the old data, its size and its attributes are all
// dropped.
void VariableStore::set(const std::u16string &name, const Guid &guid, std::vector<uint8_t> data,
                        uint32_t attributes) {
    vars_[{name, guid}] = UefiVariable{attributes, std::move(data)};
}

// False when no variable has this name and GUID, which the update service reports as not found.
bool VariableStore::erase(const std::u16string &name, const Guid &guid) {
    return vars_.erase({name, guid}) != 0;
}

// Reads a little-endian field of up to 4 bytes. A missing variable, a larger width or a field past
// the end gives 0, the same as a stored 0, so a caller that must know the difference has to check
// with find().
uint32_t VariableStore::read(const std::string &name, uint32_t offset, uint32_t width) {
    const UefiVariable *v = find(name);
    if (!v || width > 4 || offset > v->data.size() || v->data.size() - offset < width) return 0;
    uint32_t value = 0;
    for (uint32_t i = 0; i < width; ++i) value |= uint32_t(v->data[offset + i]) << (8 * i);
    return value;
}

// Changes bytes in place and never grows the variable; a field that doesn't fit wholly is refused
// before a byte is touched. A width of 0 inside the variable succeeds and changes nothing.
bool VariableStore::write(const std::string &name, uint32_t offset, uint32_t width, uint32_t value) {
    UefiVariable *v = find(name);
    if (!v || width > 4 || offset > v->data.size() || v->data.size() - offset < width) return false;
    for (uint32_t i = 0; i < width; ++i) v->data[offset + i] = static_cast<uint8_t>(value >> (8 * i));
    return true;
}

// Returns a copy, so changing it leaves the store alone. A missing variable and one without data
// both give an empty vector.
std::vector<uint8_t> VariableStore::bytes(const std::string &name) {
    const UefiVariable *v = find(name);
    return v ? v->data : std::vector<uint8_t>();
}

// Writes the magic and a count, then for each variable its name length in UTF-16 units, name,
// GUID, attributes, data size and data. "Setup" with 0x1000 bytes takes 4 + 10 + 16 + 4 + 4 + 4096
// = 4134 bytes. deserialize() reads the same order, so the two must change together.
std::vector<uint8_t> VariableStore::serialize() const {
    std::vector<uint8_t> out(kBlobMagic, kBlobMagic + 4);
    put32(out, static_cast<uint32_t>(vars_.size()));
    for (const auto &[key, var] : vars_) {
        put32(out, static_cast<uint32_t>(key.first.size()));
        for (char16_t c : key.first) out.push_back(c & 0xFF), out.push_back(c >> 8);
        out.insert(out.end(), key.second.begin(), key.second.end());
        put32(out, var.attributes);
        put32(out, static_cast<uint32_t>(var.data.size()));
        out.insert(out.end(), var.data.begin(), var.data.end());
    }
    return out;
}

// Rebuilds the variables from a blob made by serialize(). They are gathered in `loaded` and
// swapped in at the end, so a failure leaves the store as it was and puts the reason in `why`,
// which may be null.
bool VariableStore::deserialize(const std::vector<uint8_t> &blob, std::string *why) {
    size_t at = 0;
    auto fail = [&](const std::string &text) {
        if (why) *why = text;
        return false;
    };
    auto left = [&] { return uint64_t(blob.size() - at); };
    // Hands out the next `n` bytes and moves on, or returns null and stays put. Comparing with
    // what is left avoids a sum that could overflow.
    auto take = [&](uint64_t n) -> const uint8_t * {
        if (left() < n) return nullptr;
        const uint8_t *p = blob.data() + at;
        at += size_t(n);
        return p;
    };
    auto get32 = [&](uint32_t &v) {
        const uint8_t *p = take(4);
        if (p) v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        return p != nullptr;
    };
    // Every field is checked against the bytes still in the blob (and its own limit)
    // before anything is taken for it.
    auto bounded = [&](uint32_t value, uint64_t unit, uint64_t limit, const std::string &field) {
        if (value > limit)
            return fail(field + " " + hex(value) + " is more than the limit " + hex(limit));
        // The product is formed in 64 bits: a count of 0x80000001 two-byte units would wrap to 2
        // in 32 bits and pass.
        if (uint64_t(value) * unit > left())
            return fail(field + " " + hex(value) + " needs " + hex(uint64_t(value) * unit) +
                        " bytes, only " + hex(left()) + " are left in the file");
        return true;
    };
    Variables loaded;
    const uint8_t *magic = take(4);
    uint32_t count = 0;
    if (!magic || std::memcmp(magic, kBlobMagic, 4) != 0) return fail("no \"UVS1\" header");
    if (!get32(count)) return fail("no variable count");
    // Bounding the count by the smallest possible entry rejects an absurd count before the loop
    // starts.
    if (!bounded(count, kSmallestEntry, kCountLimit, "variable count")) return false;
    for (uint32_t i = 0; i < count; ++i) {
        const std::string entry = "variable " + std::to_string(i + 1) + ": ";
        uint32_t units = 0, attributes = 0, size = 0;
        if (!get32(units)) return fail(entry + "no name length");
        if (!bounded(units, 2, kNameUnitsLimit, entry + "name length (UTF-16 units)")) return false;
        // Not tested for null, because the check above showed that this many bytes are left. The
        // GUID and the two numbers after it had no such check and are tested below.
        const uint8_t *name = take(uint64_t(units) * 2);
        const uint8_t *guid = take(16);
        if (!guid || !get32(attributes) || !get32(size)) return fail(entry + "cut short");
        if (!bounded(size, 1, kSizeLimit, entry + "data size")) return false;
        const uint8_t *data = take(size);
        std::u16string n;
        // Puts each unit together low byte first, as serialize() split it.
        for (uint32_t u = 0; u < units; ++u) n.push_back(char16_t(name[2 * u] | name[2 * u + 1] << 8));
        Guid g;
        std::memcpy(g.data(), guid, 16);
        // If a name and GUID occur twice in the blob, the later entry replaces the earlier one.
        loaded[{n, g}] = UefiVariable{attributes, std::vector<uint8_t>(data, data + size)};
    }
    // Bytes left over mean that the count and the contents disagree, so the blob is refused rather
    // than partly used.
    if (at != blob.size()) return fail(hex(blob.size() - at) + " bytes past the last variable");
    vars_ = std::move(loaded);
    return true;
}

// The 7 is also what load_defaults() gives a variable without "attributes", so the two should
// change together.
VBOARD_PROFILE_SHAPE(variable_attributes, "variables.store.*.attributes", 7);
VBOARD_PROFILE_SHAPE(variable_bytes, "variables.store.*.bytes.*", 0, true);

}  // namespace vboard
