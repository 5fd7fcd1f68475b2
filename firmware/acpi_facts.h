// What Brindle's firmware services learn from the ACPI tables, cached for the life of
// the process: the PM1a event block, the SMI command port and the mailbox buffer.
#ifndef FIRMWARE_ACPI_FACTS_H
#define FIRMWARE_ACPI_FACTS_H

#include <stdint.h>

// The FADT as GetAcpiTable last copied it (read by the Global Lock for the FACS).
constexpr uint32_t kFadtBufferSize = 4096;
extern uint8_t g_FadtBuffer[kFadtBufferSize];

// The SMI command port from the FADT; 0 until FindRambAddress has read it.
extern uint32_t SmiCommandPort;

// The PM1a event block port, or 0 when the FADT cannot be read (tried again next time).
uint16_t GetPm1aEventBlock();

// Physical address of the firmware's mailbox buffer (the DSDT's "RAMB"), or 0xFFFFFFFF.
// Also fills SmiCommandPort.
uint32_t FindRambAddress();

#endif
