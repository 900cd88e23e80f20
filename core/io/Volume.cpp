/*
 * Works out the folders the program uses and turns them into a list of volumes to write to. A
 * folder set as an option comes first; otherwise the path is derived from the environment, the
 * password database or the executable's place. BuildVolumeList makes records from these folders
 * and the extra mount points, and GetVolumePath picks the first writable one whose folder it can
 * ensure. The options are shared, unlocked state, so they must be set before other threads ask for
 * paths.
 */
#include "core/io/Volume.h"

#include <cstdlib>
#include <pwd.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "core/io/FileDirectory.h"
#include "core/io/FileStream.h"
#include "core/io/PathUtil.h"

namespace QZ::IO {

std::vector<PathString> ExtraMountPoints;
PathString MountSubPath;

namespace {

constexpr char kProbeFileName[] = "QZMIOWriteTest2011";

// An empty path means that no option is set and the default applies.
struct FolderOptions {
    PathString mResource;
    PathString mDocuments;
    PathString mCaches;
};

// Built on first use, so a call made during static initialisation finds it ready.
FolderOptions& Options() {
    static FolderOptions options;
    return options;
}

// Normalised, with a trailing '/'; false when it does not fit the system's path buffers.
bool FinishFolder(PathString& folder) {
    NormalizePath(folder, false);
    EnsureTrailingSeparator(folder);
    // Strictly less, which leaves one byte for the terminating null.
    return folder.size() < kMaxPathBytes;
}

bool SetFolder(PathString& option, const char* path) {
    if (!path || !*path) {
        option.clear();
        return true;
    }
    // Built in a local, so that a failure leaves the option as it was. From the current folder
    // /home/u, "data" becomes /home/u/data/.
    PathString folder;
    if (path[0] != '/') {
        char cwd[kMaxPathBytes];
        if (!::getcwd(cwd, sizeof cwd)) return false;
        folder = cwd;
        folder += '/';
    }
    folder += path;
    if (!FinishFolder(folder)) return false;
    option = folder;
    return true;
}

// The user's home folder: $HOME when absolute, else the password database's entry.
bool HomeFolder(PathString& out) {
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') {
        out = home;
        return true;
    }
    char buffer[16384];
    passwd entry{};
    passwd* found = nullptr;
    // The strings of the entry lie in the local buffer, so the folder is copied out before
    // returning. A user without an entry gives success with a null result, hence the separate test
    // of found.
    if (::getpwuid_r(::getuid(), &entry, buffer, sizeof buffer, &found) != 0 || !found ||
        !found->pw_dir || found->pw_dir[0] != '/')
        return false;
    out = found->pw_dir;
    return true;
}

// $variable/zorbmq/, or $HOME/homeRelative/zorbmq/ when the variable is unset or not absolute (the
// XDG base-directory rule).
bool XdgFolder(const char* variable, const char* homeRelative, PathString& out) {
    PathString folder;
    const char* base = std::getenv(variable);
    if (base && base[0] == '/') {
        folder = base;
    } else {
        if (!HomeFolder(folder)) return false;
        folder += '/';
        folder += homeRelative;
    }
    folder += '/';
    folder += kProgramFolderName;
    if (!FinishFolder(folder)) return false;
    out = folder;
    return true;
}

// The folder of the running executable, where the bundle's resources sit beside it.
bool ExecutableFolder(PathString& out) {
    char path[kMaxPathBytes];
    // readlink does not terminate the text; one byte is held back for the null written below.
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return false;
    path[length] = 0;
    PathString folder(path);
    // Ends just past the last '/': for /opt/app/run it stops at 9, which keeps /opt/app/.
    size_t slash = folder.size();
    while (slash > 0 && folder[slash - 1] != '/') --slash;
    if (slash == 0) return false;
    folder.truncate(slash);
    out = folder;
    return true;
}

// Writable is set without a probe, because the folder may not have been created yet; mnExists
// tells whether it has.
bool AddSearchPathVolume(VolumeList& list, int kind) {
    Volume volume;
    if (!GetSearchPath(kind, volume.mPath)) return false;
    const bool caches = kind == kSearchPathCaches;
    volume.mnType = caches ? kVolumeCaches : kVolumeDocuments;
    volume.mnMedium = caches ? kMediumCaches : kMediumDocuments;
    volume.mnExists = DirectoryExists(volume.mPath.c_str()) ? 1 : 0;
    volume.mnStatus1 = 1;
    volume.mnStatus2 = 1;
    volume.mnWritable = 1;
    list.push_back(std::move(volume));
    return true;
}

void AddMountPointVolumes(VolumeList& list) {
    for (const PathString& mount : ExtraMountPoints) {
        // A mount folder that is absent now is left out of the list, while one whose sub-folder is
        // absent is listed with mnExists 0.
        if (!DirectoryExists(mount.c_str())) continue;
        Volume volume;
        volume.mMountPath = mount;
        volume.mPath = mount;
        volume.mPath += '/';
        volume.mPath += MountSubPath;
        // Both paths are changed in place through their pointers. Mount /mnt/a with sub-path save
        // gives /mnt/a/ and /mnt/a/save/.
        for (PathString* path : {&volume.mMountPath, &volume.mPath}) {
            NormalizePath(*path, true);
            EnsureTrailingSeparator(*path);
        }
        volume.mnType = kVolumeMountPoint;
        volume.mnMedium = kMediumMountPoint;
        volume.mnStatus1 = 1;
        volume.mnStatus2 = 1;
        // The probe goes to the mount folder, since the sub-folder may not exist yet and a file
        // could not be created in it.
        volume.mnWritable = IsVolumeWritable(volume.mMountPath.c_str()) ? 1 : 0;
        volume.mnExists = DirectoryExists(volume.mPath.c_str()) ? 1 : 0;
        list.push_back(std::move(volume));
    }
}

}  // namespace

bool SetResourceFolder(const char* path) {
    return SetFolder(Options().mResource, path);
}

bool SetDocumentsFolder(const char* path) {
    return SetFolder(Options().mDocuments, path);
}

bool SetCachesFolder(const char* path) {
    return SetFolder(Options().mCaches, path);
}

bool GetResourcePath(PathString& out) {
    const PathString& option = Options().mResource;
    if (!option.empty()) {
        out = option;
    } else if (!ExecutableFolder(out)) {
        // With neither an option nor a readable executable link, the current folder serves.
        SetFolder(out, ".");
    }
    return true;
}

// Names the folder without creating it; callers that need it on disk must ensure that themselves.
bool GetSearchPath(int kind, PathString& out) {
    if (kind != kSearchPathDocuments && kind != kSearchPathCaches) return false;
    const bool documents = kind == kSearchPathDocuments;
    const PathString& option = documents ? Options().mDocuments : Options().mCaches;
    if (!option.empty()) {
        out = option;
        return true;
    }
    return documents ? XdgFolder("XDG_DATA_HOME", ".local/share", out)
                     : XdgFolder("XDG_CACHE_HOME", ".cache", out);
}

bool GetDocumentsPath(PathString& out) {
    if (!GetSearchPath(kSearchPathDocuments, out)) return false;
    Directory::EnsureExists(out.c_str());
    return true;
}

// Each bit is tested by itself, so a mask of 17 gives caches, then Documents. If Documents then
// cannot be named, the result is false but the caches volume stays in the list.
bool BuildVolumeList(VolumeList& list, uint32_t mask) {
    list.clear();
    if ((mask & kVolumeCaches) && !AddSearchPathVolume(list, kSearchPathCaches)) return false;
    if ((mask & kVolumeDocuments) && !AddSearchPathVolume(list, kSearchPathDocuments)) return false;
    if (mask & kVolumeMountPoint) AddMountPointVolumes(list);
    return true;
}

bool GetVolumePath(uint32_t mask, PathString& out) {
    VolumeList volumes;
    // The result is not needed: volumes added before a failure are still tried, and an empty list
    // falls through to false.
    BuildVolumeList(volumes, mask);
    for (const Volume& volume : volumes) {
        // Passes over both 0, a failed probe, and -1, a record never filled in.
        if (volume.mnWritable != 1) continue;
        out = volume.mPath;
        if (Directory::EnsureExists(out.c_str())) return true;
    }
    return false;
}

// Tries a real write instead of reading permission bits, which would not show a read-only mount.
// The stream is closed before its file is removed.
bool IsVolumeWritable(const char* folder) {
    if (!folder || !*folder) return false;
    PathString probe(folder);
    EnsureTrailingSeparator(probe);
    probe += kProbeFileName;
    FileStream stream(probe.c_str());
    if (!stream.Open(kAccessFlagWrite, kCDCreateAlways, kShareRead, 0)) return false;
    stream.Close();
    File::Remove(probe.c_str());
    return true;
}

}  // namespace QZ::IO

uint64_t GetDocumentsFreeSpace() {
    QZ::IO::PathString documents;
    struct statvfs info {};
    // The folder is not created here, so until it exists statvfs fails and the answer is 0.
    if (!QZ::IO::GetSearchPath(QZ::IO::kSearchPathDocuments, documents) ||
        ::statvfs(documents.c_str(), &info) != 0)
        return 0;
    // f_bavail counts blocks of f_frsize bytes that an unprivileged user may take. Both are
    // widened first: 2000000 blocks of 4096 bytes make 8192000000, more than 32 bits hold.
    return static_cast<uint64_t>(info.f_bavail) * static_cast<uint64_t>(info.f_frsize);
}

bool GetResourceFolderPath(QZ::IO::PathString& path) {
    return QZ::IO::GetResourcePath(path);
}
