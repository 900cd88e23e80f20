#pragma once
// Where the program reads and writes: the resource folder (the bundle), the Documents folder, the
// Caches folder, the list of usable volumes, and the free space of the Documents volume. Every folder
// returned is an absolute path ending in '/'.
//
// On Linux the three folders are options of the program (Set*Folder, called once at start-up, on the
// main thread). Without an option:
//   resource   the folder of the running executable, where the bundle ships;
//   Documents  $XDG_DATA_HOME/zorbmq/ ($HOME/.local/share/zorbmq/ when unset or not absolute);
//   Caches     $XDG_CACHE_HOME/zorbmq/ ($HOME/.cache/zorbmq/ likewise).

#include <cstdint>
#include <vector>

#include "core/io/PathString.h"

namespace QZ::IO {

// The folder named for the program under the XDG folders.
inline constexpr char kProgramFolderName[] = "zorbmq";

// Folder options. A relative path is taken from the current folder; null or empty restores the
// default. False (and nothing changed) when the path cannot be made absolute within 1023 bytes.
bool SetResourceFolder(const char* path);
bool SetDocumentsFolder(const char* path);
bool SetCachesFolder(const char* path);

// Volume kinds: a volume's type, and bits of a request mask.
inline constexpr uint32_t kVolumeCaches = 1;
inline constexpr uint32_t kVolumeReserved2 = 2;  // accepted, adds nothing
inline constexpr uint32_t kVolumeReserved4 = 4;  // accepted, adds nothing
inline constexpr uint32_t kVolumeMountPoint = 8;
inline constexpr uint32_t kVolumeDocuments = 16;
inline constexpr uint32_t kVolumeNone = 32;  // a fresh record

// Media of a volume.
inline constexpr int kMediumCaches = 0;
inline constexpr int kMediumDocuments = 1;
inline constexpr int kMediumMountPoint = 2;

// Directory kinds of GetSearchPath.
inline constexpr int kSearchPathDocuments = 9;
inline constexpr int kSearchPathCaches = 13;

struct Volume {
    uint32_t mnType = kVolumeNone;
    int mnStatus1 = -1;
    int mnStatus2 = -1;
    int mnWritable = -1;  // caches and Documents are writable; mount points are probed
    int mnExists = -1;
    int mnMedium = kMediumMountPoint;
    PathString mPath;       // ends in '/'
    PathString mMountPath;  // the mount folder of a mount point, ending in '/'; empty otherwise
};

using VolumeList = std::vector<Volume>;

// Extra mount folders (kind 8) and the folder under each one that the volume uses. Both start
// empty; nothing in the program fills them.
extern std::vector<PathString> ExtraMountPoints;
extern PathString MountSubPath;

// The bundle's resource folder. True.
bool GetResourcePath(PathString& out);
// The folder of a directory kind (kSearchPathDocuments or kSearchPathCaches); false and `out`
// unchanged for another kind or when no folder can be named.
bool GetSearchPath(int kind, PathString& out);
// The Documents folder, created when missing (the platform keeps it on a phone).
bool GetDocumentsPath(PathString& out);

// Empties the list and adds the volumes of the mask in the order caches, Documents, mount points.
// False when the caches or Documents folder cannot be named.
bool BuildVolumeList(VolumeList& list, uint32_t mask);
// The first writable volume of the mask whose folder exists or can be created. False when none;
// `out` then holds the last writable volume tried, or is unchanged.
bool GetVolumePath(uint32_t mask, PathString& out);
// Creates and removes the probe file "QZMIOWriteTest2011" in the folder.
bool IsVolumeWritable(const char* folder);

}  // namespace QZ::IO

// Bytes available to the user on the Documents volume; 0 when unknown.
uint64_t GetDocumentsFreeSpace();
// Fills `path` with the resource folder. True.
bool GetResourceFolderPath(QZ::IO::PathString& path);
