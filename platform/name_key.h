// The key under which folders are claimed: one rule on every system, since the output may be
// copied onto any of them.
#pragma once

#include <string>

namespace platform {

// A key under which two names are equal when a file system that folds case (FAT, exFAT, NTFS, an
// SMB share) or normalises Unicode (macOS) may take them for one: NFC(casefold(NFD(name))), with
// Unicode's full case folding. Bytes that are no UTF-8 are kept as they are. The same on Linux,
// Windows and in the browser.
std::string ClaimKey(const std::string& name);

// The version of Unicode whose data the key is made from.
const char* ClaimKeyUnicodeVersion();

}  // namespace platform
