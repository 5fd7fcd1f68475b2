// info: the module's identity block, its software version, and how the board's
// firmware verifies capsules.
#include <cinttypes>
#include <cstring>

#include "commands.h"
#include "exit_codes.h"
#include "output.h"

namespace tansyflash {

namespace {

// One exported symbol to show: its name, how its bytes are read and, for Text, the most bytes to
// scan. U32 and U8 read 4 bytes and 1 byte whatever width says.
struct Field {
    const char *name;
    enum Kind { Text, U32, U8 } kind;
    size_t width;
};

// Shown in this order. A Text width is the only bound on the read, so it must not exceed the room
// the module gives that symbol.
constexpr Field kIdentity[] = {
    {"ZEPH_mb", Field::Text, 24},
    {"ZEPH_customer", Field::Text, 8},
    {"ZEPH_major_version", Field::Text, 4},
    {"ZEPH_minor_version", Field::Text, 4},
    {"ZEPH_hardware_compatible_version", Field::U32, 4},
    {"ZEPH_date", Field::Text, 12},
    {"ZEPH_flash_size", Field::U32, 4},
    {"ZEPH_caller_id", Field::U32, 4},
    {"ZEPH_Model_String", Field::Text, 24},
    {"ZEPH_systemflag", Field::U32, 4},
    {"ZEPH_pmbase", Field::U32, 4},
    {"ZEPH_A_S5_Pkg", Field::U32, 4},
    {"ZEPH_logo", Field::U32, 4},
    {"ZEPH_product", Field::U8, 1},
    {"ZEPH_boot_block_version", Field::U32, 4},
    {"ZEPH_block_count", Field::U32, 4},
    {"ZEPH_message", Field::Text, 128},
};

// Indexed by policy.kind, so the entries must stand in the order of the enumerator values. A new
// kind needs an entry here and a case in the switch below.
constexpr const char *kPolicyNames[] = {"accept", "reject", "signature"};

}  // namespace

// A missing symbol does not stop the listing: it is printed as missing, stored as null and
// counted. A count above zero turns the exit code into kExitCouldNotRun, but only after the
// version and the signature policy have been reported too.
int command_info(const Context &c) {
    int missing = 0;
    Json identity = Json::object();
    for (const Field &f : kIdentity) {
        const void *p = c.module.symbol(f.name);
        if (!p) {
            out.line("%-34s (missing)\n", f.name);
            identity[f.name] = nullptr;
            ++missing;
            continue;
        }
        switch (f.kind) {
        case Field::Text: {
            // strnlen stops at the first NUL or at the width, so a field filled to its last byte
            // needs no terminator: four characters in a 4-byte field give a string of 4.
            const std::string text(static_cast<const char *>(p), strnlen(static_cast<const char *>(p), f.width));
            out.line("%-34s \"%s\"\n", f.name, text.c_str());
            identity[f.name] = text;
            break;
        }
        case Field::U32: {
            uint32_t v = 0;
            // Copied rather than read through a uint32_t pointer, because the symbol's address
            // need not be aligned for one.
            std::memcpy(&v, p, 4);
            out.line("%-34s 0x%08" PRIX32 " (%" PRIu32 ")\n", f.name, v, v);
            identity[f.name] = v;
            break;
        }
        case Field::U8:
            out.line("%-34s 0x%02X\n", f.name, *static_cast<const uint8_t *>(p));
            identity[f.name] = *static_cast<const uint8_t *>(p);
            break;
        }
    }
    out.report["identity"] = identity;
    out.line("%-34s %" PRIu32 "\n", "software version", c.module.version());
    out.report["software_version"] = c.module.version();

    const tools::SignaturePolicy policy = c.session->signature_policy();
    const char *name = kPolicyNames[policy.kind];
    out.report["signature_policy"] = {{"policy", name},
                                      {"key_fingerprint", policy.key_fingerprint.empty()
                                                              ? Json()
                                                              : Json(policy.key_fingerprint)}};
    switch (policy.kind) {
    case tools::SignaturePolicy::Accept:
        out.line("%-34s accept (the firmware does not verify capsules)\n", "signature policy");
        break;
    case tools::SignaturePolicy::Reject:
        out.line("%-34s reject (the firmware refuses every capsule)\n", "signature policy");
        break;
    case tools::SignaturePolicy::Signature:
        out.line("%-34s signature (capsules signed by the key %s)\n", "signature policy",
                 policy.key_fingerprint.c_str());
        break;
    }
    return missing ? tools::kExitCouldNotRun : tools::kExitDone;
}

}  // namespace tansyflash
