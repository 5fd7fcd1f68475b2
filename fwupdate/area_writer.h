// Writing the ROM image into the flash area by area, in 4 KiB blocks: compare, erase,
// write, verify and retry; count and notify the host for every block.
#ifndef FWUPDATE_AREA_WRITER_H
#define FWUPDATE_AREA_WRITER_H

#include <stdint.h>

constexpr uint32_t kWriteRetries = 20;

// Writes the named area where the image differs from the flash; nothing for a name the
// table does not hold. Counts the area's blocks up in a validation run.
void ProgramArea(const uint8_t *image, const char *name);
void WriteArea(uint32_t offset, const uint8_t *source, uint32_t length);
void SkipArea(uint32_t length);
void EraseRange(uint32_t offset, uint32_t length);
// Writes the 4-byte "FV_US_MAIN" volume signature from the image (counted in a
// validation run).
void CommitVolumeSignature(const uint8_t *image);

// Blocks left differing from the image after their retries, since the last reset.
void ForgetWriteFailures();
uint32_t WriteFailures();
bool WriteFailedWithin(uint32_t offset, uint32_t length);

#endif
