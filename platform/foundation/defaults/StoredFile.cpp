/*
 * Replaces files whole and loads stored dictionaries. A failed write is reported as false, while a
 * failed read yields an empty dictionary. An unusable file is first handed to
 * KeepDamagedFileAside, before a later save to the same path could replace it.
 */
#include "platform/foundation/defaults/StoredFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/foundation/archive/PropertyList.h"

namespace QZ::Platform::Foundation {

bool WriteFileAtomically(const std::string& path, const Bytes& bytes, mode_t mode) {
    const std::string temporary = path + ".tmp";
    // O_EXCL refuses an existing name, so a leftover from an interrupted write must go first.
    unlink(temporary.c_str());
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) return false;
    size_t done = 0;
    bool ok = fchmod(fd, mode) == 0;  // the umask may have taken bits away
    while (ok && done < bytes.size()) {
        // write may take fewer bytes than asked: if 6 of 10 go out, done is 6 and the next call
        // offers the last 4. Zero counts as failure, or the loop could spin.
        const ssize_t put = write(fd, bytes.data() + done, bytes.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) ok = false;
        else done += size_t(put);
    }
    ok = ok && fsync(fd) == 0;
    // close stands first in the expression so that the descriptor is released even after an
    // earlier failure.
    ok = close(fd) == 0 && ok;
    if (ok) ok = std::rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok) unlink(temporary.c_str());
    return ok;
}

Dictionary ReadStoredDictionary(const std::string& path, size_t maxBytes) {
    Bytes bytes;
    const QZ::IO::FileRead read = QZ::IO::ReadRegularFile(path.c_str(), maxBytes, bytes);
    if (read == QZ::IO::FileRead::kMissing) return {};
    if (read != QZ::IO::FileRead::kRead) {
        QZ::IO::KeepDamagedFileAside(path, QZ::IO::FileReadText(read));
        return {};
    }
    Result<Value> list = ReadPropertyList(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    // A readable list of the wrong type gets an error text too, so one check below covers both
    // cases.
    if (list.Ok() && !list.value.IsDictionary()) list.error = "a property list that is not a dictionary";
    if (!list.error.empty()) {
        QZ::IO::KeepDamagedFileAside(path, list.error);
        return {};
    }
    return list.value.GetDictionary();
}

}  // namespace QZ::Platform::Foundation
