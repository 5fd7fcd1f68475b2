#include "bench/report.h"

namespace bench {

const DriverCalls kAttachNeeded = {};
const ItemKind kItemKinds[] = {
    {"cached-variable", "Fast Boot", 0x10080003, {}, {}},
    {"sensor", "CPU", 0x06030012, {}, {}},
    {"ratio", "Performance Core Ratio", 0x03060013, {}, {}},
    {"voltage-list", "Cache SVID Voltage", 0x030D0028, {}, {}},
    {"smbus", "CPU Load-line Calibration", 0x0E080020, {}, {}},
    {"fan-source", "SIO Fan Source", 0x04060022, {}, {}},
};
const size_t kItemKindCount = sizeof kItemKinds / sizeof kItemKinds[0];

}  // namespace bench
