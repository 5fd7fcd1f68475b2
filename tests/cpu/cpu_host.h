// A host for libBrindle.so's CPU tuning items: loads the module on a configured
// board and calls the registered callbacks; nothing stays mapped after a call.
#ifndef TESTS_CPU_CPU_HOST_H
#define TESTS_CPU_CPU_HOST_H

#include "cpu_board.h"
#include "support/module_host.h"

namespace cputest {

using testsupport::Status;

class CpuModule : public testsupport::ModuleHost {
protected:
    void AfterCall(uint32_t) override { EXPECT_EQ(Board::get().memory.live_mappings(), 0u); }
};

}  // namespace cputest

#endif
