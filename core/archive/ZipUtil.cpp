/*
 * Fetches one member of an in-memory zip as a byte vector. GetFileData opens a Satchel over the
 * data, locates the member, collects its chunks and closes everything again, so the returned bytes
 * do not depend on the archive.
 */
#include "core/archive/ZipUtil.h"

#include <cstdio>

bool ZipUtil::CreateAndOpenFile(const void* data, size_t length) {
    // Replacing the pointer destroys the previous Satchel, which closes its reader.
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
                                                         const char* name, uint64_t maxSize) {
    std::optional<std::vector<uint8_t>> result;
    if (CreateAndOpenFile(data, length)) {
        unzFile reader = mSatchel->GetUnZipFP();
        // Case sensitivity 2: names compare ignoring letter case.
        if (!name || unzLocateFile(reader, name, 2) != UNZ_OK) {
            std::printf("Unable to locate file %s in archive\n", name ? name : "");
        } else if (unzOpenCurrentFile(reader) == UNZ_OK) {
            // The buffer grows with the bytes that actually arrive, never to the declared size.
            std::vector<uint8_t> bytes;
            if (Satchel::ReadCurrentMember(
                    reader,
                    [&](const uint8_t* chunk, size_t size) {
                        bytes.insert(bytes.end(), chunk, chunk + size);
                        return true;
                    },
                    maxSize))
                result = std::move(bytes);
        }
    }
    // Reached on success and on failure. It also means that a Satchel opened earlier through
    // CreateAndOpenFile is gone after this call.
    CloseAndDeleteFile();
    return result;
}
