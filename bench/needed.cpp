// What each measured call must cost in driver calls, worked out from the hardware's
// protocols as the item classes use them (the board's virtual clock moves one
// millisecond per GetTickCount read, so a busy-wait of n ms costs n + 2 ms of virtual
// time: the start read, then reads until more than n have passed).
#include "bench/report.h"

namespace bench {

// Whole catalogue:
// - ACPI discovery, once: the BIOS area scan, the RSDT, the FADT's header and its first
//   127 bytes, the DSDT's header and the whole DSDT: 6 mappings.
// - Twelve firmware variable reads by constructors (the overclocking per-core data: 3;
//   the four fans' minimum speeds: 4, two of them the same byte, read by each fan; the
//   three VRM items: 3; the LED data: 2), each 2 mappings (record in, record out), the
//   SMI command write and its SMI: 24 mappings, 12 ports, 12 SMIs.
// - Three PCI configuration pages (graphics presence, host bridge) and the graphics
//   ratio registers' page: 4 one-page mappings.
// - Five overclocking mailbox commands (capabilities and voltage/frequency reads),
//   each 5 MSR accesses (ready poll, command, ready poll, two read-backs) and
//   3 + 3 + 12 ms of busy-wait: 25 MSRs, 90 ms.
// - The ratio and power constructors' MSR reads (0xCE and 0x194 three times each, 0x1A0
//   twice): 8 MSRs.
// - The two VRM rail voltage constructors: each reads the controller's two mode
//   registers (two SMBus byte reads of 15 ports, as below) and runs the graphics probes
//   (the host bridge's two registers and the graphics vendor id: 3 one-page mappings);
//   the first SMBus read also learns the controller's I/O base (one mapping): 60 ports,
//   7 mappings.
const DriverCalls kAttachNeeded = {72, 41, 33, 12, 90};

// Per item kind: {ports, mappings, MSRs, SMIs, wait ms}, first GetItem after attach,
// then every later one.
const ItemKind kItemKinds[] = {
    // A cached variable: the first read goes through the mailbox (record in, SMI
    // command byte, record out; the ACPI facts are known from attach); later reads are
    // answered from the cache.
    {"cached variable", "Fast Boot", 0x10080003, {1, 2, 0, 1, 0}, {0, 0, 0, 0, 0}},
    // A hardware-monitor temperature: the Global Lock (the PM1 enable read, the FACS
    // mapped to take and again to give back), one readout-window byte.
    {"sensor", "CPU", 0x06030012, {2, 2, 0, 0, 0}, {2, 2, 0, 0, 0}},
    // A core ratio of group 0: the turbo-disable MSR, then the ratio-limit MSR.
    {"ratio", "Performance Core Ratio", 0x03060013, {0, 0, 2, 0, 0}, {0, 0, 2, 0, 0}},
    // A voltage list: one voltage/frequency read through the overclocking mailbox
    // (5 MSR accesses, waits of 1, 1 and 10 ms).
    {"voltage list", "Cache SVID Voltage", 0x030D0028, {0, 0, 5, 0, 18}, {0, 0, 5, 0, 18}},
    // Load-line on the SMBus: the Global Lock (1 port, 2 mappings) and two byte reads
    // of the VRM controller, 15 ports each (take the semaphore: 2 status reads and the
    // flag clear; command and address; control, then control with start; one poll:
    // the bus-delay port and the status; host data 0; the finish status read and its
    // clear; the auxiliary control read and write; the semaphore release). The
    // controller's I/O base is known from attach (the rail voltage constructors).
    {"SMBus-backed", "CPU Load-line Calibration", 0x0E080020, {31, 2, 0, 0, 0}, {31, 2, 0, 0, 0}},
    // The fan source item answers reads with the base class's ITEM_UNSUPPORTED.
    {"fan source", "SIO Fan Source", 0x04060022, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}},
};
const size_t kItemKindCount = sizeof kItemKinds / sizeof kItemKinds[0];

}  // namespace bench
