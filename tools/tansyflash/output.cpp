/*
 * Splits what a command reports into text printed at once and a JSON report that finish() dumps in
 * one piece. note(), call(), outcome() and error() fill the shared report in every mode, while
 * quiet and json decide what gets printed on stdout. Both flags therefore have to be set before
 * the first call, and finish() has to come last.
 */
#include "output.h"

#include <cstdarg>
#include <cstdio>

#include "result_codes.h"

namespace tansyflash {

Output out;

void Output::line(const char *fmt, ...) {
    if (quiet || json) return;
    va_list ap;
    va_start(ap, fmt);
    std::vprintf(fmt, ap);
    va_end(ap);
}

void Output::important(const std::string &text) {
    if (!json) std::printf("%s\n", text.c_str());
}

void Output::note(const std::string &text) {
    if (!report.contains("notes")) report["notes"] = Json::array();
    report["notes"].push_back(text);
    line("note: %s\n", text.c_str());
}

void Output::call(const ModuleCall &c) {
    const ResultCode *code = find_result(c.result);
    if (!report.contains("calls")) report["calls"] = Json::array();
    report["calls"].push_back({{"call", c.call},
                               {"result", c.result},
                               {"result_hex", hex32(c.result)},
                               {"result_name", code ? Json(code->name) : Json()},
                               {"meaning", code ? Json(code->meaning) : Json("undocumented result")},
                               {"message", c.message}});
    // The row above is already stored, so returning here loses nothing in JSON; with quiet, a
    // nonzero result still prints its message.
    if (json || (quiet && c.result == 0)) return;
    std::printf("%s: %s \"%s\"\n", c.call.c_str(), hex32(c.result).c_str(), c.message.c_str());
    if (c.result != 0) std::printf("  %s\n", describe_result(c.result).c_str());
}

void Output::outcome(const std::string &word, const std::string &text) {
    report["outcome"] = word;
    if (!json) std::printf("%s\n", text.c_str());
}

void Output::error(const std::string &text) {
    std::fprintf(stderr, "tansyflash: %s\n", text.c_str());
    report["error"] = text;
}

void Output::finish(int exit_code) {
    if (!json) return;
    report["exit_code"] = exit_code;
    std::printf("%s\n", report.dump(2).c_str());
}

}  // namespace tansyflash
