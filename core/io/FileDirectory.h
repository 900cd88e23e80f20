#pragma once
// The file layer's operations on names: stat queries, removing files, directory search and lists,
// creating and removing directory trees. UTF-16 paths are converted to UTF-8 for the system; one
// whose UTF-8 form needs kMaxPathBytes or more behaves as a missing file. Failures are reported by
// the result only. Callers run on one thread at a time.

#include <dirent.h>

#include <cstdint>
#include <list>

#include "core/io/PathUtil.h"

namespace QZ::IO {

// Kinds of GetFileTime16.
inline constexpr int kFileTimeCreation = 1;      // st_ctime
inline constexpr int kFileTimeModification = 2;  // st_mtime
inline constexpr int kFileTimeAccess = 4;        // st_atime

// False (or 0, -1) for a null or empty path.
bool DirectoryExists(const char* path);
bool DirectoryExists16(const char16_t* path);
bool FileExists16(const char16_t* path);  // exists and is not a directory
// Seconds of the chosen time; 0 for another kind or when the file cannot be queried.
uint32_t GetFileTime16(const char16_t* path, int kind);
// Size in bytes, -1 when the file cannot be queried.
int64_t GetFileSize16(const char16_t* path);

namespace File {
bool Remove(const char* path);
bool Remove16(const char16_t* path);
}  // namespace File

// State of one directory search. Names of directories end in '/'. Entries whose names are not
// valid UTF-8, or do not fit, are passed over.
struct EntryFindData {
    char16_t mName[kMaxPath16];
    bool mbIsDirectory;
    bool mbAllocated;  // made by EntryFindFirst, freed by EntryFindFinish
    uint32_t mnCreationTime;
    uint32_t mnModificationTime;
    uint64_t mnSize;
    char16_t mDirectory[kMaxPath16];  // ends in '/'
    char16_t mFilter[kMaxPath16];     // "*" when none was given
    DIR* mpHandle;
};

// Opens `directory` and finds its first entry ("." and ".." are never found) whose name matches
// `filter` (case-sensitive). With a null record one is allocated from the file layer's allocator.
// Null when nothing is found; the search is then already finished.
EntryFindData* EntryFindFirst(const char16_t* directory, const char16_t* filter = nullptr,
                              EntryFindData* record = nullptr);
// The next matching entry, or null at the end (call EntryFindFinish then).
EntryFindData* EntryFindNext(EntryFindData* record);
// Closes the search and frees the record when the search allocated it.
void EntryFindFinish(EntryFindData* record);

inline constexpr int kEntryTypeDirectory = 1;
inline constexpr int kEntryTypeFile = 2;

struct DirectoryEntry {
    int mnType = kEntryTypeFile;
    String16 mName;  // directories end in '/'; a relative or full path from ReadRecursive
    uint32_t mnCreationTime = 0;
    uint32_t mnModificationTime = 0;
    uint64_t mnSize = 0;
};

using DirectoryEntryList = std::list<DirectoryEntry>;

// Flags of Directory::Read and Directory::ReadRecursive.
inline constexpr uint32_t kReadDirectories = 1;
inline constexpr uint32_t kReadFiles = 2;
inline constexpr uint32_t kReadDotEntry = 4;     // a "./" entry at the front
inline constexpr uint32_t kReadParentEntry = 8;  // a "../" entry at the front (before "./")

// The record ReadRecursive keeps across its recursion; pass it zeroed.
struct ReadRecursiveState {
    uint32_t mnCount;
    int mnDepth;
    const char16_t* mpBase;
    uint32_t mnBaseLength;  // units, with one separator
};

namespace Directory {

// Appends the entries of `directory` matching `filter` (case-sensitive), at most `maxCount`.
// Returns the number appended.
uint32_t Read(const char16_t* directory, DirectoryEntryList& list, const char16_t* filter,
              uint32_t flags, uint32_t maxCount);

// Walks the tree under `directory`: files matching `filter` (case-sensitive; those of the start
// folder only with `includeStartFiles`), and with kReadDirectories every subfolder whose name
// matches it case-insensitively. Names are relative to the start folder unless `fullPaths`.
// Symbolic links are listed as files and never followed. Returns the state's count.
uint32_t ReadRecursive(ReadRecursiveState& state, const char16_t* directory, DirectoryEntryList& list,
                       const char16_t* filter, uint32_t flags, bool includeStartFiles, bool fullPaths,
                       uint32_t maxCount);

// Creates the directory and its missing parents (mode 0777 less the umask). A call that fails half
// way removes what it created. A prefix of 254 units or more fails.
bool Create(const char* path);
bool Create16(const char16_t* path);
// True when the directory exists or was created.
bool EnsureExists(const char* path);
// Removes an empty directory, or with `recursive` the whole tree (links are removed, not followed).
// True only when everything was removed.
bool Remove16(const char16_t* path, bool recursive);

}  // namespace Directory

}  // namespace QZ::IO
