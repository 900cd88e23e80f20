/*
 * Lists, creates and removes folders, and queries files, for UTF-16 paths that are converted to
 * UTF-8 before each system call. EntryFindFirst, EntryFindNext and EntryFindFinish form the search
 * that keeps its state in an EntryFindData, with FindEntry doing the filtering. Directory::Read
 * turns one search into a list, and ReadRecursive and Remove16 build on Read. Folder names from a
 * search end in "/", which the code that joins or compares them relies on.
 */
#include "core/io/FileDirectory.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "core/io/IStream.h"
#include "core/io/Wildcard.h"
#include "core/runtime/Allocator.h"
#include "core/runtime/Strings.h"
#include "core/runtime/TextConversion.h"

namespace QZ::IO {

namespace {

constexpr char kEntryFindDataName[] = "QZIO/QZFileDirectory/EntryFindData";
// With the terminator counted, the longest prefix Create16 will make has 253 units.
constexpr size_t kMaxPrefixUnits = 254;  // a created prefix with its terminator, in units
// Bounds how many subfolders ReadRecursive takes from a single folder.
constexpr uint32_t kSubfolderLimit = 1048576;

// The UTF-8 form of `count` units of `path` (up to its terminator) in a fixed buffer; false for an
// empty path or one that does not fit.
bool ToNative(const char16_t* path, char (&out)[kMaxPathBytes], size_t count = QZ::StdC::kUnboundedCount) {
    if (!path || !*path || count == 0) return false;
    const int32_t length = QZ::StdC::Utf16ToUtf8(out, path, kMaxPathBytes, count);
    // A length equal to the buffer size is already too long, since the terminator needs the last
    // byte.
    return length > 0 && static_cast<size_t>(length) < kMaxPathBytes;
}

// The UTF-16 form of a name from the system, or -1 when it is not UTF-8 that comes back unchanged
// (over-long forms and other bytes that would name another file) or does not fit.
int32_t NameToUtf16(const char* name, char16_t (&out)[kMaxPath16]) {
    const int32_t length = QZ::StdC::Utf8ToUtf16(out, name, kMaxPath16);
    if (length < 0 || static_cast<size_t>(length) >= kMaxPath16) return -1;
    char back[kMaxPathBytes];
    const int32_t backLength = QZ::StdC::Utf16ToUtf8(back, out, sizeof back);
    // The round trip catches names with two spellings. If the bytes C0 AF were decoded as "/",
    // they would come back as the single byte 2F and the name would be rejected.
    if (backLength < 0 || static_cast<size_t>(backLength) >= sizeof back || std::strcmp(back, name) != 0)
        return -1;
    return length;
}

bool Stat16(const char16_t* path, struct stat& st) {
    char native[kMaxPathBytes];
    return ToNative(path, native) && ::stat(native, &st) == 0;
}

uint32_t Seconds(time_t t) { return static_cast<uint32_t>(t); }

// Reads entries until one is kept; fills the record from it.
bool FindEntry(EntryFindData& record) {
    for (;;) {
        const dirent* entry = ::readdir(record.mpHandle);
        if (!entry) return false;
        const char* name = entry->d_name;
        // Both are left out of every search; Read adds its own entries for them on request.
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;

        // The filter is applied before the "/" is added, so it sees the bare name. Rejected names
        // overwrite record.mName as well, so the field means something only after a true result.
        const int32_t length = NameToUtf16(name, record.mName);
        if (length < 0 || !WildcardMatch16(record.mFilter, record.mName, 0)) continue;

        const int dirFd = ::dirfd(record.mpHandle);
        bool isDirectory = entry->d_type == DT_DIR;
        // Some file systems do not report a type, so it is looked up without following links.
        // Either way a link to a folder counts as a file, which keeps ReadRecursive from entering
        // it and makes Remove16 delete just the link.
        if (entry->d_type == DT_UNKNOWN) {
            struct stat link {};
            isDirectory = ::fstatat(dirFd, name, &link, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(link.st_mode);
        }
        if (isDirectory) {
            // The "/" and the terminator need two units after the name; a folder whose name leaves
            // no room for them is skipped.
            if (static_cast<size_t>(length) + 1 >= kMaxPath16) continue;
            record.mName[length] = u'/';
            record.mName[length + 1] = 0;
        }
        record.mbIsDirectory = isDirectory;

        struct stat st {};
        // This call does follow links, so times and size are those of the target. A link whose
        // target is missing is still returned, with zeros.
        const bool known = ::fstatat(dirFd, name, &st, 0) == 0;
        record.mnCreationTime = known ? Seconds(st.st_ctime) : 0;
        record.mnModificationTime = known ? Seconds(st.st_mtime) : 0;
        record.mnSize = known ? static_cast<uint64_t>(st.st_size) : 0;
        return true;
    }
}

DirectoryEntry MakeEntry(int type, const char16_t* name, const EntryFindData* found) {
    DirectoryEntry entry;
    entry.mnType = type;
    entry.mName = name;
    if (found) {
        entry.mnCreationTime = found->mnCreationTime;
        entry.mnModificationTime = found->mnModificationTime;
        entry.mnSize = found->mnSize;
    }
    return entry;
}

// Shortens a ReadRecursive path to the part under the start folder.
void MakeRelative(String16& path, const ReadRecursiveState& state, bool fullPaths) {
    // The minimum keeps the erase within a path shorter than the base.
    if (!fullPaths) path.erase(0, std::min<size_t>(state.mnBaseLength, path.size()));
}

}  // namespace

bool DirectoryExists(const char* path) {
    struct stat st {};
    return path && *path && ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool DirectoryExists16(const char16_t* path) {
    struct stat st {};
    return Stat16(path, st) && S_ISDIR(st.st_mode);
}

// Anything that exists and is not a folder counts, with links followed to their target.
bool FileExists16(const char16_t* path) {
    struct stat st {};
    return Stat16(path, st) && !S_ISDIR(st.st_mode);
}

// A result of 0 stands for a path that cannot be read as well as for an unknown `kind`.
uint32_t GetFileTime16(const char16_t* path, int kind) {
    struct stat st {};
    if (!Stat16(path, st)) return 0;
    switch (kind) {
        case kFileTimeCreation: return Seconds(st.st_ctime);
        case kFileTimeModification: return Seconds(st.st_mtime);
        case kFileTimeAccess: return Seconds(st.st_atime);
        default: return 0;
    }
}

// Returns -1 on failure, so that an empty file can be told apart by its 0.
int64_t GetFileSize16(const char16_t* path) {
    struct stat st {};
    return Stat16(path, st) ? static_cast<int64_t>(st.st_size) : -1;
}

bool File::Remove(const char* path) {
    return path && *path && ::unlink(path) == 0;
}

bool File::Remove16(const char16_t* path) {
    char native[kMaxPathBytes];
    return ToNative(path, native) && ::unlink(native) == 0;
}

// Starts a search in the caller's record, or in a newly allocated one when `record` is null. A
// null result means that nothing matched or something failed, and then the handle and any
// allocated record are already released.
EntryFindData* EntryFindFirst(const char16_t* directory, const char16_t* filter, EntryFindData* record) {
    char native[kMaxPathBytes];
    if (!ToNative(directory, native)) return nullptr;
    if (!filter || !*filter) filter = u"*";
    const size_t directoryLength = QZ::StdC::Strlen16(directory);
    // The directory needs room for an added "/" and the terminator, hence the 2.
    if (directoryLength + 2 > kMaxPath16 || QZ::StdC::Strlen16(filter) >= kMaxPath16) return nullptr;

    DIR* handle = ::opendir(native);
    if (!handle) return nullptr;
    const bool allocated = record == nullptr;
    if (allocated) {
        record = QZ::Allocator::NewObject<EntryFindData>(GetAllocator(), kEntryFindDataName);
        if (!record) {
            ::closedir(handle);
            return nullptr;
        }
    }
    // Set before the first search step, because EntryFindFinish reads it to decide whether to
    // delete the record.
    record->mbAllocated = allocated;
    QZ::StdC::Strlcpy16(record->mDirectory, directory, kMaxPath16);
    if (!HasTrailingSeparator16(record->mDirectory, static_cast<int32_t>(directoryLength)))
        EnsureTrailingSeparator16(record->mDirectory, kMaxPath16);
    QZ::StdC::Strlcpy16(record->mFilter, filter, kMaxPath16);
    record->mpHandle = handle;
    if (FindEntry(*record)) return record;
    EntryFindFinish(record);
    return nullptr;
}

// A null result at the end of the folder does not close the search; the caller still has to pass
// its record to EntryFindFinish.
EntryFindData* EntryFindNext(EntryFindData* record) {
    if (!record || !record->mpHandle) return nullptr;
    return FindEntry(*record) ? record : nullptr;
}

void EntryFindFinish(EntryFindData* record) {
    if (!record) return;
    if (record->mpHandle) {
        ::closedir(record->mpHandle);
        // Clearing the handle lets a caller's own record be finished twice without a second
        // closedir. An allocated record is deleted below and must not be used again.
        record->mpHandle = nullptr;
    }
    if (record->mbAllocated) QZ::Allocator::DeleteObject(GetAllocator(), record);
}

uint32_t Directory::Read(const char16_t* directory, DirectoryEntryList& list, const char16_t* filter,
                         uint32_t flags, uint32_t maxCount) {
    if (maxCount == 0) return 0;
    uint32_t count = 0;
    DirectoryEntry last;  // times and size of the last entry found, for "./" and "../"
    EntryFindData* const search = EntryFindFirst(directory, filter, nullptr);
    for (bool more = search != nullptr; more && count < maxCount; more = EntryFindNext(search)) {
        // Taken before the type test, so an entry that the flags leave out still supplies the
        // times for the dot entries.
        last = MakeEntry(0, u"", search);
        const int type = search->mbIsDirectory ? kEntryTypeDirectory : kEntryTypeFile;
        if ((type == kEntryTypeDirectory && !(flags & kReadDirectories)) ||
            (type == kEntryTypeFile && !(flags & kReadFiles)))
            continue;
        list.push_back(MakeEntry(type, search->mName, search));
        ++count;
    }
    EntryFindFinish(search);

    const char16_t* const fronts[] = {u"./", u"../"};
    const uint32_t frontFlags[] = {kReadDotEntry, kReadParentEntry};
    // Each one goes to the front, so with both flags the list starts with "../" and then "./".
    // They count towards maxCount and are dropped once it is reached.
    for (int i = 0; i < 2; ++i) {
        if (!(flags & frontFlags[i]) || count >= maxCount) continue;
        DirectoryEntry entry = last;
        entry.mnType = kEntryTypeDirectory;
        entry.mName = fronts[i];
        list.push_front(std::move(entry));
        ++count;
    }
    return count;
}

uint32_t Directory::ReadRecursive(ReadRecursiveState& state, const char16_t* directory,
                                  DirectoryEntryList& list, const char16_t* filter, uint32_t flags,
                                  bool includeStartFiles, bool fullPaths, uint32_t maxCount) {
    if (!directory) return state.mnCount;
    // Only the outermost call resets the count and fixes the base; nested calls share them through
    // `state`. The depth is back at 0 afterwards, so the same state can serve another walk.
    if (state.mnDepth++ == 0) {
        const size_t length = QZ::StdC::Strlen16(directory);
        state.mnCount = 0;
        state.mpBase = directory;
        // Counts the separator whether or not it was given: "data" and "data/" both give 5, so
        // "data/sub/a.txt" is shortened to "sub/a.txt".
        state.mnBaseLength = static_cast<uint32_t>(length + (HasTrailingSeparator16(directory) ? 0 : 1));
    }

    // mnDepth is already raised here, so it is 1 in the start folder and above 1 in every
    // subfolder.
    if ((flags & kReadFiles) && (includeStartFiles || state.mnDepth > 1) && state.mnCount < maxCount) {
        DirectoryEntryList files;
        Read(directory, files, filter, kReadFiles, maxCount - state.mnCount);
        for (DirectoryEntry& file : files) {
            String16 path(directory);
            EnsureTrailingSeparator(path);
            path += file.mName;
            MakeRelative(path, state, fullPaths);
            file.mName = std::move(path);
            ++state.mnCount;
        }
        list.splice(list.end(), files);
    }

    if (state.mnCount < maxCount) {
        DirectoryEntryList folders;
        // Read without the filter, so that subfolders are entered even if their own names do not
        // match. The list is complete and the search closed before the descent, so no folder
        // handle stays open during recursion.
        Read(directory, folders, nullptr, kReadDirectories, kSubfolderLimit);
        for (const DirectoryEntry& folder : folders) {
            if (state.mnCount >= maxCount) break;
            String16 path(directory);
            Join16(path, folder.mName.c_str());
            // The folder's own name, without its trailing '/', is what the filter sees.
            const String16 name(folder.mName, 0, folder.mName.size() - 1);
            if ((flags & kReadDirectories) &&
                (!filter || !*filter || WildcardMatch16(filter, name.c_str(), kWildcardCaseFold))) {
                DirectoryEntry entry = folder;
                entry.mName = path;
                MakeRelative(entry.mName, state, fullPaths);
                list.push_back(std::move(entry));
                ++state.mnCount;
            }
            // The nested call appends to the same list and count, which puts a folder's entry
            // ahead of its contents.
            ReadRecursive(state, path.c_str(), list, filter, flags, includeStartFiles, fullPaths, maxCount);
        }
    }

    --state.mnDepth;
    return state.mnCount;
}

bool Directory::Create(const char* path) {
    if (!path || !*path) return false;
    // The first call only measures; the second fills the string and writes the terminator into the
    // slot that the string keeps after its last unit.
    const int32_t length = QZ::StdC::Utf8ToUtf16(nullptr, path, 0);
    if (length <= 0) return false;
    String16 path16(static_cast<size_t>(length), u'\0');
    QZ::StdC::Utf8ToUtf16(path16.data(), path, path16.size() + 1);
    return Create16(path16.c_str());
}

bool Directory::Create16(const char16_t* path) {
    if (!path || !*path) return false;
    String16 work(path);
    EnsureTrailingSeparator(work);

    size_t firstCreated = 0;  // length of the first prefix this call made; 0 while none
    bool failed = false;
    // Every prefix that ends before a '/': "/a/b/" gives "/a" and "/a/b", "x/y/" gives "x" and "x/y".
    for (size_t end = 1; end < work.size() && !failed; ++end) {
        // Starting at 1 passes over the root "/", and the second test skips the repeated
        // separators in "a//b".
        if (work[end] != u'/' || work[end - 1] == u'/') continue;
        char native[kMaxPathBytes];
        if (end + 1 > kMaxPrefixUnits || !ToNative(work.c_str(), native, end)) {
            failed = true;
            break;
        }
        if (DirectoryExists(native)) continue;
        if (::mkdir(native, 0777) == 0) {
            if (firstCreated == 0) firstCreated = end;
        } else if (errno != EEXIST) {
            failed = true;
        }
    }
    // Undoes this call's own work. If "a" existed, "a/b" was made and "a/b/c" failed, firstCreated
    // is 3 and "a/b" is removed with everything in it, while "a" stays.
    if (failed && firstCreated != 0) Remove16(work.substr(0, firstCreated).c_str(), true);
    return !failed;
}

bool Directory::EnsureExists(const char* path) {
    if (!path || !*path) return false;
    return DirectoryExists(path) || Create(path);
}

bool Directory::Remove16(const char16_t* path, bool recursive) {
    char native[kMaxPathBytes];
    if (!ToNative(path, native)) return false;
    bool removedAll = true;
    if (recursive) {
        DirectoryEntryList entries;
        // The whole list is read before anything is deleted, so the search never runs over a
        // folder that is changing.
        Read(path, entries, nullptr, kReadDirectories | kReadFiles, UINT32_MAX);
        String16 work(path);
        EnsureTrailingSeparator(work);
        const size_t baseLength = work.size();
        for (const DirectoryEntry& entry : entries) {
            if (baseLength + entry.mName.size() + 1 > kMaxPath16) {
                removedAll = false;
                continue;
            }
            // Cuts the previous entry's name off again, leaving the folder with its separator.
            work.resize(baseLength);
            work += entry.mName;
            const bool removed = entry.mnType == kEntryTypeDirectory ? Remove16(work.c_str(), true)
                                                                     : File::Remove16(work.c_str());
            // The removal has its own statement above, so an earlier failure does not stop the
            // remaining entries from being deleted.
            removedAll = removedAll && removed;
        }
    }
    // rmdir is tried even after failures and succeeds only on an empty folder. Entries that the
    // search skipped, such as names that are not valid UTF-8, therefore make the result false.
    return ::rmdir(native) == 0 && removedAll;
}

}  // namespace QZ::IO
