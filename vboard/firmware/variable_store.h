// The firmware's UEFI variable store (name + vendor GUID -> bytes), kept with the
// board's non-volatile state, and the variable mailbox SMI (0x90) that works on it
// through the buffer the DSDT names "RAMB". Profile key "variables".
#ifndef VBOARD_VARIABLE_STORE_H
#define VBOARD_VARIABLE_STORE_H

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace vboard {

using Guid = std::array<uint8_t, 16>;
// "EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9" (braces optional) -> binary layout; throws
// on a malformed text.
Guid parse_guid(const std::string &text);
std::string guid_text(const Guid &guid);

struct UefiVariable {
    uint32_t attributes = 7;  // non-volatile, boot service and runtime access
    std::vector<uint8_t> data;
};

// One mailbox request as the firmware decoded and carried it out.
struct MailboxRequest {
    enum Outcome { Done, UnknownVariable, OutOfRange, BadWidth, BadCommand, BadName, NoRecord };
    uint32_t command = 0;  // 0x80000006 read, 0x80000007 write
    uint32_t offset = 0, width = 0;
    uint32_t value = 0;  // written, or answered
    std::u16string name;
    Guid guid{};
    Outcome outcome = Done;
    std::vector<uint8_t> record;  // the 272 bytes as the firmware found them
    bool lock_held_by_os = false;  // the ACPI Global Lock was the OS's during the request
};

class VariableStore {
public:
    static constexpr uint32_t kReadField = 0x80000006;
    static constexpr uint32_t kWriteField = 0x80000007;
    static constexpr uint8_t kMailboxSmi = 0x90;
    static constexpr uint32_t kMailboxSize = 0x10000;
    // The largest variable (an NVRAM volume holds 192 KiB), the longest name and the
    // most variables a store (and its state file) holds.
    static constexpr uint32_t kSizeLimit = 0x10000;
    static constexpr uint32_t kNameUnitsLimit = 0x400;
    static constexpr uint32_t kCountLimit = 0x10000;
    // A saved variable's fixed header: name length, GUID, attributes, data size.
    static constexpr uint32_t kSmallestEntry = 4 + 16 + 4 + 4;

    // Variables by name and GUID. The name-only forms pick the first variable of that
    // name (the board's defaults use each name once).
    UefiVariable *find(const std::u16string &name, const Guid &guid);
    UefiVariable *find(const std::string &name);
    void set(const std::u16string &name, const Guid &guid, std::vector<uint8_t> data,
             uint32_t attributes = 7);
    bool erase(const std::u16string &name, const Guid &guid);
    // Ordered by name, then GUID; a lookup takes a view of the name, not a copy.
    struct KeyLess {
        using is_transparent = void;
        template <class A, class B>
        bool operator()(const A &a, const B &b) const {
            return a.first < b.first || (!(b.first < a.first) && a.second < b.second);
        }
    };
    using Variables = std::map<std::pair<std::u16string, Guid>, UefiVariable, KeyLess>;
    const Variables &all() const { return vars_; }

    // Little-endian field access for tests and tools: 0 / false when the variable or
    // the field does not exist.
    uint32_t read(const std::string &name, uint32_t offset, uint32_t width = 1);
    bool write(const std::string &name, uint32_t offset, uint32_t width, uint32_t value);
    std::vector<uint8_t> bytes(const std::string &name);

    // The mailbox buffer's physical address (what "RAMB" holds).
    uint32_t mailbox = 0;
    // Every mailbox request, in order.
    std::vector<MailboxRequest> requests;

    // Non-volatile image of the store.
    std::vector<uint8_t> serialize() const;
    // Reads a saved image; false (and the store unchanged) when it is damaged, with
    // `why` naming the field, its value and the limit it broke.
    bool deserialize(const std::vector<uint8_t> &blob, std::string *why = nullptr);
    void clear() { vars_.clear(); }

    // The variables the profile's defaults gave at the board's last build from them,
    // with what the overrides held for the section then: a reset whose overrides hold
    // the same copies them instead of reading the section again. Kept across the
    // board's resets.
    struct Defaults {
        bool built = false;
        nlohmann::json overrides;
        Variables vars;
    };
    Defaults defaults;
    void take_defaults() { vars_ = defaults.vars; }

    static std::u16string widen(const std::string &ascii);
    static std::string narrow(const std::u16string &name);

private:
    Variables vars_;
};

}  // namespace vboard

#endif
