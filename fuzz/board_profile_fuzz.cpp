// The board's profile loader on arbitrary text: parsed, checked against the default
// profile and merged into a board reset, directly or from a file. A refusal (an
// exception naming the key or the file) is an answer; a crash is a finding.
#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <fstream>
#include <string>

#include "fuzz_support.h"

FUZZ_SEEDS(seeds) {
    // The demo's board and the reduced board of the profile documentation, the default
    // profile itself, and a few overrides of each kind of value.
    const std::string texts[] = {
        R"({"flash": {"secure_flash": {"verify": "signature", "public_key": "/nonexistent.pem"}}})",
        R"({"flash": {"wxtb": false}, "variable_service": {"anvm": false}})",
        R"({"global_lock": {"holds": [{"from": 0, "until": 10}]}, "pm1": {"enable": 0}})",
        R"({"msr": {"0x150": "0x1F"}, "smbus": {"never_completes": true}})",
        R"({"variables": {"publish_mailbox": false, "handles_requests": false}})",
        R"({"acpi": {"fadt_signature": "FADT", "tables_before_fadt": 3}})",
        R"({"flash": {"layout": {"kind": "blank"}}})",
        vboard::Board::default_profile().dump(),
    };
    int n = 0;
    for (const std::string &t : texts) {
        // Even first bytes parse the text directly, odd ones load it from a file.
        const std::string input = (n % 2 ? "!" : " ") + t;
        seeds.add("profile_" + std::to_string(n++), fuzz::Bytes(input.begin(), input.end()));
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    vboard::Board &b = fuzz::dev::board();
    // The first byte picks the way in; the rest is the profile's text.
    const std::string text(reinterpret_cast<const char *>(data) + 1, size - 1);
    try {
        if (data[0] & 1) {
            static const std::string path = [] {
                char name[] = "/tmp/fuzz_board_profile_XXXXXX";
                const int fd = ::mkstemp(name);
                if (fd < 0) std::abort();
                ::close(fd);
                return std::string(name);
            }();
            std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
            b.load_profile_file(path);
        } else {
            b.reset(vboard::Json::parse(text));
        }
    } catch (const std::exception &) {
        // refused
    }
    return 0;
}
