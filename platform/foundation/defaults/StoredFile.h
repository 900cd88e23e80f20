#pragma once
// Whole-file reads with a size cap, and writes that replace a file atomically: the bytes go to a
// temporary file beside it (created with the final mode), are flushed, then renamed over it, so
// a crash leaves the old file or the new one, never a mix.

#include <string>
#include <string_view>
#include <sys/types.h>

#include "core/io/RegularFile.h"
#include "platform/foundation/value/Value.h"

namespace QZ::Platform::Foundation {

// False when the file is missing, not a regular file, unreadable or longer than maxBytes.
inline bool ReadWholeFile(const std::string& path, size_t maxBytes, Bytes& out) {
    return QZ::IO::ReadRegularFile(path.c_str(), maxBytes, out) == QZ::IO::FileRead::kRead;
}
bool WriteFileAtomically(const std::string& path, const Bytes& bytes, mode_t mode);

// The property-list dictionary kept in `path`: empty when the file is missing; a damaged one is
// kept aside (QZ::IO::KeepDamagedFileAside).
Dictionary ReadStoredDictionary(const std::string& path, size_t maxBytes);

}  // namespace QZ::Platform::Foundation
