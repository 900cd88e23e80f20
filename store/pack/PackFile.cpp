/*
 * Reads one member of an in-memory zip in two passes: the first opens the archive to check the
 * declared size, the second lets GetFileData extract the bytes.
 */
#include "store/pack/PackFile.h"

#include <cstdio>
#include <string>

#include "core/archive/ZipUtil.h"

namespace QZ::Store {

std::optional<Platform::Foundation::Bytes> GetPackFileData(const Platform::Foundation::Bytes& pack,
                                                           std::string_view name, size_t maxBytes) {
    if (pack.empty()) return std::nullopt;
    const std::string member(name);
    ZipUtil zip;
    // The declared size is checked first; the read itself never goes past the declared size.
    if (zip.CreateAndOpenFile(pack.data(), pack.size())) {
        unzFile reader = zip.satchel()->GetUnZipFP();
        unz_file_info64 info;
        // The 2 makes unzLocateFile ignore letter case. A member that is missing or has unreadable
        // info is not refused here but falls through to GetFileData; a size of exactly maxBytes
        // passes.
        if (unzLocateFile(reader, member.c_str(), 2) == UNZ_OK &&
            unzGetCurrentFileInfo64(reader, &info, nullptr, 0, nullptr, 0, nullptr, 0) == UNZ_OK &&
            info.uncompressed_size > maxBytes) {
            std::printf("Pack member %s is larger than %zu bytes\n", member.c_str(), maxBytes);
            zip.CloseAndDeleteFile();
            return std::nullopt;
        }
    }
    zip.CloseAndDeleteFile();
    return zip.GetFileData(pack.data(), pack.size(), member.c_str());
}

}  // namespace QZ::Store
