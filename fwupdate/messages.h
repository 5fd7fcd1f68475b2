// The texts the module leaves in ZEPH_message, and the one way they get there.
#ifndef FWUPDATE_MESSAGES_H
#define FWUPDATE_MESSAGES_H

#include <stddef.h>

#include "fwupdate/tansy.h"

constexpr char kMsgDriverError[] = "Driver shell error.";
constexpr char kMsgBadDmiSize[] = "Incorrect bios size in DMI.";
constexpr char kMsgBadFormat[] =
    "The file format is not correct. Ensure that the filename extension is .CAP.";
constexpr char kMsgSecureLoadFailed[] = "Failed to securely load BIOS.";
constexpr char kMsgIntegrityFailed[] = "Image integrity check failed.";
constexpr char kMsgVerifyFailed[] = "Security verification failed.";
constexpr char kMsgImageOutdated[] = "Image outdated. ";
constexpr char kMsgValidationDone[] = "Image validation sucessfully completed. ";
constexpr char kMsgUpdateDone[] = "BIOS update successfully completed. ";
// An update that left blocks differing after their retries.
constexpr char kMsgFlashWriteFailed[] =
    "BIOS update failed: some blocks could not be written. Do not power off; run the update again.";
constexpr char kMsgReadDone[] = "Image read successfully completed.";
constexpr char kMsgMeVersionDone[] = "Get current ME version successfully.";
// The BitLocker advice, worded to fit the 128-byte message field with its terminator
// ("OS" for "operating system"): the field is never overrun and always terminated.
constexpr char kMsgBitlockerAdvice[] =
    "Please back up your Bitlocker recovery key and suspend Bitlocker encryption in the OS "
    "before updating your BIOS or ME firmware.";

// Replaces ZEPH_message with `text`, terminator included. Only texts that fit the field
// compile.
template <size_t N>
inline void SetMessage(const char (&text)[N]) {
    static_assert(N <= sizeof(ZEPH_message), "message does not fit ZEPH_message");
    for (size_t i = 0; i < N; ++i) ZEPH_message[i] = text[i];
}

#endif
