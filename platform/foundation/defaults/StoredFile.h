#pragma once
// Whole-file reads with a size cap, and writes that replace a file atomically: the bytes go to a
// temporary file beside it (created with the final mode), are flushed, then renamed over it, so
// a crash leaves the old file or the new one, never a mix.

#include <string>
#include <string_view>
#include <sys/types.h>

#include "platform/foundation/value/Value.h"

namespace QZ::Platform::Foundation {

// False when the file is missing, unreadable or longer than maxBytes.
bool ReadWholeFile(const std::string& path, size_t maxBytes, Bytes& out);
bool WriteFileAtomically(const std::string& path, const Bytes& bytes, mode_t mode);

}  // namespace QZ::Platform::Foundation
