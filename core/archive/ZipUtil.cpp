#include "core/archive/ZipUtil.h"

#include <cstdio>

bool ZipUtil::CreateAndOpenFile(const void* data, size_t length) {
    mSatchel = std::make_unique<Satchel>();
    return mSatchel->UnzipOpenData(data, length);
}

bool ZipUtil::CloseAndDeleteFile() {
    if (!mSatchel) return false;
    mSatchel->UnzipCloseFile();
    mSatchel.reset();
    return true;
}

std::optional<std::vector<uint8_t>> ZipUtil::GetFileData(const void* data, size_t length,
                                                         const char* name) {
    std::optional<std::vector<uint8_t>> result;
    if (CreateAndOpenFile(data, length)) {
        unzFile reader = mSatchel->GetUnZipFP();
        // Case sensitivity 2: names compare ignoring letter case.
        if (!name || unzLocateFile(reader, name, 2) != UNZ_OK) {
            std::printf("Unable to locate file %s in archive\n", name ? name : "");
        } else if (unzOpenCurrentFile(reader) == UNZ_OK) {
            std::vector<uint8_t> bytes;
            uint8_t buffer[4096];
            int n;
            while ((n = unzReadCurrentFile(reader, buffer, sizeof buffer)) > 0)
                bytes.insert(bytes.end(), buffer, buffer + n);
            // A read error or a CRC mismatch at the close means the bytes are not the member's.
            if (unzCloseCurrentFile(reader) == UNZ_OK && n == 0) result = std::move(bytes);
        }
    }
    CloseAndDeleteFile();
    return result;
}
