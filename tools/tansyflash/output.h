// What the tool says: lines for a person (with --quiet only the outcome, and the
// module's message when it refused), or one JSON object at the end (--json).
#ifndef TANSYFLASH_OUTPUT_H
#define TANSYFLASH_OUTPUT_H

#include <string>

#include <nlohmann/json.hpp>

#include "update_flow.h"

namespace tansyflash {

using Json = nlohmann::ordered_json;

class Output {
public:
    bool quiet = false, json = false;
    Json report = Json::object();

    void line(const char *fmt, ...) __attribute__((format(printf, 2, 3)));
    // A line a person should read even with --quiet (not in JSON: the report holds it).
    void important(const std::string &text);
    // A note, shown once (text) and kept under "notes" (JSON).
    void note(const std::string &text);
    // A module call's answer: the result with its name and meaning, and the module's
    // message verbatim between quotes.
    void call(const ModuleCall &call);
    // The closing line of a command: shown even with --quiet.
    void outcome(const std::string &word, const std::string &text);
    // "tansyflash: TEXT" on stderr, and "error" in the report.
    void error(const std::string &text);
    void finish(int exit_code);
};

extern Output out;

}  // namespace tansyflash

#endif
