// Checks a Windows module file against what the build promises: its machine type,
// its export names (exactly), the DLLs it imports, its DOS stub and image checksum.
//
//   pe_check FILE [--machine i386|x86-64] [--exports NAME,...]
//            [--imports-allowed DLL,...] [--imports-forbidden DLL,...] [--imports-required DLL,...]
//            [--stub-marker TEXT --stub-tail TEXT] [--checksum]
//
// DLL names compare without regard to case; a name ending in '*' matches a prefix.
// Prints one line per finding; exits 1 if any check fails, 2 on bad usage.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pe_image.h"

namespace {

// Empty items are dropped, so "a,,b" gives a and b, and an empty string gives an empty list. The
// loop allows start to equal the size because a trailing comma leaves it there, where substr is
// still valid.
std::vector<std::string> split(const std::string &list) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= list.size()) {
        const size_t comma = list.find(',', start);
        const std::string item = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (!item.empty()) out.push_back(item);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return out;
}

std::string lower(std::string s) {
    // The cast to unsigned char matters: tolower is undefined for the negative values a signed
    // char can hold.
    for (char &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool matches(const std::string &dll, const std::string &pattern) {
    const std::string d = lower(dll), p = lower(pattern);
    // "kernel*" matches "KERNEL32.dll" by its first six characters. A name shorter than the prefix
    // compares unequal, and a lone "*" has an empty prefix and matches any DLL.
    if (!p.empty() && p.back() == '*') return d.compare(0, p.size() - 1, p, 0, p.size() - 1) == 0;
    return d == p;
}

bool matches_any(const std::string &dll, const std::vector<std::string> &patterns) {
    return std::any_of(patterns.begin(), patterns.end(),
                       [&](const std::string &p) { return matches(dll, p); });
}

std::string join(const std::vector<std::string> &v) {
    std::string s;
    for (const std::string &x : v) s += (s.empty() ? "" : ",") + x;
    return s;
}

std::string printable(const std::string &s) {
    std::string out;
    for (unsigned char c : s) {
        if (c >= 0x20 && c < 0x7F) {
            out.push_back(static_cast<char>(c));
        } else {
            // A carriage return becomes \x0D, four characters and the terminator, which fits in
            // the buffer. Findings thus stay on one line whatever bytes the file holds.
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        }
    }
    return out;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: pe_check FILE [options]\n");
        return 2;
    }
    const std::string path = argv[1];
    std::string machine, marker, tail;
    // The have_ flags tell an option given with an empty list from one not given: --exports ""
    // demands a module with no exports, while leaving it out skips the check.
    bool have_exports = false, checksum = false;
    std::vector<std::string> exports, allowed, forbidden, required;
    bool have_allowed = false;
    for (int i = 2; i < argc; ++i) {
        const std::string opt = argv[i];
        // Captures i by reference and moves it on, so the loop does not see the value as an
        // option. The next argument is taken as it stands, even if it begins with dashes.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "pe_check: %s needs a value\n", opt.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        if (opt == "--machine") machine = value();
        else if (opt == "--exports") have_exports = true, exports = split(value());
        else if (opt == "--imports-allowed") have_allowed = true, allowed = split(value());
        else if (opt == "--imports-forbidden") forbidden = split(value());
        else if (opt == "--imports-required") required = split(value());
        else if (opt == "--stub-marker") marker = value();
        else if (opt == "--stub-tail") tail = value();
        else if (opt == "--checksum") checksum = true;
        else {
            std::fprintf(stderr, "pe_check: unknown option %s\n", opt.c_str());
            return 2;
        }
    }

    pe::Image image;
    // A file that cannot be loaded counts as a failed check, exit 1, since the command line itself
    // was in order.
    if (!image.load(path)) {
        std::printf("FAIL %s: %s\n", path.c_str(), image.error().c_str());
        return 1;
    }
    int failures = 0;
    // A failure is counted and the run goes on, so one run lists the findings of each check asked
    // for.
    auto report = [&](bool ok, const std::string &what) {
        std::printf("%s %s\n", ok ? "ok  " : "FAIL", what.c_str());
        if (!ok) ++failures;
    };

    if (!machine.empty()) {
        // An unknown machine name becomes 0 and is refused below by the want != 0 test, even for a
        // file whose own machine field is 0.
        const uint16_t want = machine == "i386" ? pe::kMachineI386
                              : machine == "x86-64" ? pe::kMachineAmd64 : 0;
        char got[16];
        std::snprintf(got, sizeof got, "0x%04X", image.machine());
        report(want != 0 && image.machine() == want, "machine " + machine + " (file: " + got + ")");
    }

    if (have_exports) {
        std::vector<std::string> names;
        if (!image.exports(names)) {
            report(false, "export directory: " + image.error());
        } else {
            std::vector<std::string> want = exports, got = names;
            // Both lists are sorted, so order does not matter, but a missing, extra or repeated
            // name makes them differ.
            std::sort(want.begin(), want.end());
            std::sort(got.begin(), got.end());
            for (const std::string &n : got)
                if (n.find('@') != std::string::npos) report(false, "export " + n + " is decorated");
            report(want == got, "exports exactly [" + join(want) + "] (file: [" + join(got) + "])");
        }
    }

    // The import directory is read only when one of the lists calls for it. An empty forbidden or
    // required list asks for nothing, while an empty allowed list permits no DLL at all.
    if (have_allowed || !forbidden.empty() || !required.empty()) {
        std::vector<pe::Image::Import> imports;
        std::vector<std::string> dlls;
        if (!image.imports(imports)) {
            report(false, "import directory: " + image.error());
        } else {
            for (const auto &imp : imports) {
                dlls.push_back(imp.dll);
                // stdcall names travel undecorated: no "@N" in any imported name.
                for (const std::string &fn : imp.names)
                    if (fn.find('@') != std::string::npos)
                        report(false, "import " + imp.dll + "!" + fn + " is decorated");
            }
            for (const std::string &dll : dlls) {
                // The two lists are judged separately, so a DLL that matches both is printed as
                // allowed and then fails as forbidden.
                if (have_allowed) report(matches_any(dll, allowed), "import " + dll + " allowed");
                if (matches_any(dll, forbidden)) report(false, "import " + dll + " forbidden");
            }
            // A required entry may be a pattern too, and one matching DLL is enough.
            for (const std::string &want : required)
                report(std::any_of(dlls.begin(), dlls.end(),
                                   [&](const std::string &d) { return matches(d, want); }),
                       "imports " + want);
            std::printf("     imports: [%s]\n", join(dlls).c_str());
        }
    }

    if (!marker.empty() || !tail.empty()) {
        // Marker and tail are read as one run of bytes, so the tail must follow the marker
        // directly with no gap.
        const std::string at = image.text_at(pe::kMarkerOffset, marker.size() + tail.size());
        report(at == marker + tail, "DOS stub at 0x50 reads \"" + printable(marker + tail) +
                                        "\" (file: \"" + printable(at) + "\")");
        // The two bytes before the marker, at 0x4E and 0x4F, belong to the original stub text and
        // must survive the marker being written after them.
        const std::string lead = image.text_at(pe::kStubTextOffset, 2);
        report(lead == "Th", "DOS stub at 0x4E still starts \"Th\" (file: \"" + printable(lead) + "\")");
    }

    if (checksum) {
        // The finished text is 48 characters long, so 64 leaves room for the terminator.
        char text[64];
        std::snprintf(text, sizeof text, "image checksum 0x%08X (computed: 0x%08X)",
                      image.stored_checksum(), image.computed_checksum());
        report(image.stored_checksum() == image.computed_checksum(), text);
    }
    // The count is folded into 1, since an exit status built from the count itself could wrap
    // round to 0.
    return failures ? 1 : 0;
}
