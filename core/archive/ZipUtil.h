#pragma once
// Takes one named member out of a zip archive held in memory.

#include "core/archive/Satchel.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class ZipUtil {
public:
    // Opens the archive in `data` with a new Satchel, dropping the one before. The data must stay
    // valid until CloseAndDeleteFile.
    bool CreateAndOpenFile(const void* data, size_t length);
    // Closes and drops the Satchel; false when there was none, so a second call does nothing.
    bool CloseAndDeleteFile();

    // The bytes of the member named `name` (letter case ignored), or nothing when the archive does
    // not open, the member is missing ("Unable to locate file %s in archive" is printed), would
    // give more than `maxSize` bytes or does not read back whole.
    std::optional<std::vector<uint8_t>> GetFileData(const void* data, size_t length, const char* name,
                                                    uint64_t maxSize = Satchel::kDefaultSizeCap);

    Satchel* satchel() const { return mSatchel.get(); }

private:
    std::unique_ptr<Satchel> mSatchel;
};
