// Writing the ROM image into the flash area by area, in 4 KiB blocks: compare, erase,
// write, verify and retry; count and notify the host for every block. In a validation
// run each of these only counts the blocks it would take.
#ifndef FWUPDATE_AREA_WRITER_H
#define FWUPDATE_AREA_WRITER_H

#include <stdint.h>

#include "fwupdate/rom_areas.h"

constexpr uint32_t kWriteRetries = 20;

// Writes the area where the image differs from the flash.
void ProgramArea(const uint8_t *image, const RomArea &area);
// ProgramArea of a volume with its signature erased in the image while it is written,
// then put back ("_FVH"): until CommitVolumeSignature the flash holds no valid header.
void ProgramVolume(uint8_t *image, const RomArea &area);
void WriteArea(uint32_t offset, const uint8_t *source, uint32_t length);
void SkipArea(uint32_t length);
void EraseRange(uint32_t offset, uint32_t length);
// Writes a volume's 4-byte signature from the image, with no erase (one block).
void CommitVolumeSignature(const uint8_t *image, const RomArea &area);

// Blocks left differing from the image after their retries, since the last reset.
void ForgetWriteFailures();
uint32_t WriteFailures();
bool WriteFailedWithin(uint32_t offset, uint32_t length);

#endif
