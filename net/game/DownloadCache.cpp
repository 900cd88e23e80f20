/*
 * Fetches named, versioned files over HTTP into per-type folders and keeps a JSON index of what is
 * held. A request looks in the cached records, then in the pending names, and only then starts a
 * download, which waits in the in-flight map under its id. Completion takes it out, runs the
 * callback, then stores the file, adds the record and rewrites the index. The maps are shared
 * under one recursive lock, so locked methods can call each other. SetIndexFile comes first, since
 * an empty index name makes loading and writing do nothing.
 */
#include "net/game/DownloadCache.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/io/FileDirectory.h"
#include "core/io/FileStream.h"
#include "core/io/Volume.h"
#include "core/json/JsonReader.h"
#include "core/json/JsonWriter.h"
#include "net/game/GameServices.h"
#include "net/game/HttpMgr.h"
#include "net/game/JsonStringSink.h"

namespace {

AssetCache* gAssetCache = nullptr;
AvatarCache* gAvatarCache = nullptr;

// Copies a text that must fit; an empty field otherwise.
bool CopyField(char* field, size_t size, const char* text) {
    // Counting stops at size, so a text that is too long shows up as length == size: with 16
    // bytes, 15 characters fit and 16 are refused.
    const size_t length = text ? strnlen(text, size) : 0;
    field[0] = '\0';
    if (length >= size) return false;
    memcpy(field, text, length);
    field[length] = '\0';
    return true;
}

// Writes the stream's data, rewinding and trying once more after a failed write.
bool WriteAll(QZ::IO::FileStream& file, const void* data, uint32_t size) {
    if (file.Write(data, size)) return true;
    // The failed attempt may have left some bytes behind, so the file is cut back to nothing
    // before the data goes in again.
    return file.SetPosition(0) && file.SetSize(0) && file.Write(data, size);
}

// Writes `size` bytes to `folder` + `name` through a hidden temporary file in the same folder,
// renamed over the target once complete; on failure the target is left as it was.
bool ReplaceFile(const QZ::IO::PathString& folder, const char* name, const void* data, uint32_t size) {
    QZ::IO::PathString target(folder);
    target += name;
    QZ::IO::PathString temporary(folder);
    temporary += ".";
    temporary += name;
    temporary += ".part";
    bool written = false;
    {
        QZ::IO::FileStream file(temporary.c_str());
        if (file.Open(QZ::IO::kAccessFlagWrite, QZ::IO::kCDCreateAlways)) {
            written = WriteAll(file, data, size);
            // Close stands first so that it runs even after a failed write, and its own failure
            // also keeps the file from replacing the target.
            written = file.Close() && written;
        }
    }
    if (written && rename(temporary.c_str(), target.c_str()) == 0) return true;
    QZ::IO::File::Remove(temporary.c_str());
    return false;
}

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Characters that stand in a request path as they are (RFC 3986 pchar, '/' and '?').
bool IsPathChar(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return strchr("-._~!$&'()*+,;=:@/?", c) != nullptr;
}

// A "." or ".." segment starts at `segment`.
bool IsDotSegment(const char* segment) {
    // At most two dots are skipped and a segment end must follow: "../a" stops at '/' and matches,
    // while "..." stops at its third dot and does not.
    const char* end = segment;
    while (*end == '.' && end - segment < 2) ++end;
    return end != segment && (*end == '/' || *end == '?' || *end == '\0');
}

// Reads the "files" array of an index: each object's "name" (else "n") and "version" (else
// "v"). Stops at the first error and keeps what was read before it.
template <typename Add>
void ReadIndexEntries(const char* text, uint32_t length, Add add) {
    using namespace QZ::Json;
    JsonReader reader;
    if (!reader.Init() || !reader.SetBuffer(text, length, false)) return;
    enum Field { kNone, kName, kShortName, kVersion, kShortVersion };
    int depth = 0;
    int filesDepth = -1;  // depth of the "files" array while inside it
    bool nextIsFiles = false;
    Field field = kNone;
    std::string values[5];
    for (;;) {
        const uint32_t event = reader.Read();
        if (event == 0 || event == kEventError || event == kEventEndDocument) return;
        switch (event) {
        case kEventBeginObject:
        case kEventBeginArray:
            ++depth;
            // depth already counts the array itself: the root object is 1, "files" 2 and its
            // entries 3, so filesDepth + 1 picks out the entries and skips anything nested deeper.
            if (event == kEventBeginArray && nextIsFiles && filesDepth < 0) filesDepth = depth;
            if (event == kEventBeginObject && depth == filesDepth + 1)
                for (std::string& v : values) v.clear();
            nextIsFiles = false;
            break;
        case kEventEndObject:
        case kEventEndArray:
            if (event == kEventEndObject && filesDepth > 0 && depth == filesDepth + 1) {
                const std::string& name = values[kName].empty() ? values[kShortName] : values[kName];
                add(name, values[kVersion].empty() ? values[kShortVersion] : values[kVersion]);
            }
            if (depth == filesDepth) return;  // one "files" array is all an index holds
            --depth;
            break;
        case kEventMemberName: {
            const std::string member(reader.GetTokenText(), reader.GetTokenLength());
            nextIsFiles = depth == 1 && member == "files";
            field = kNone;
            if (filesDepth > 0 && depth == filesDepth + 1) {
                if (member == "name") field = kName;
                if (member == "n") field = kShortName;
                if (member == "version") field = kVersion;
                if (member == "v") field = kShortVersion;
            }
            break;
        }
        case kEventString:
            // In "n":["x"] the field is still set when "x" arrives, but the depth is 4 rather than
            // 3, so it is not taken as the name.
            if (field != kNone && depth == filesDepth + 1)
                values[field].assign(reader.GetTokenText(), reader.GetTokenLength());
            field = kNone;
            nextIsFiles = false;
            break;
        default:
            // Other values use up the member too, so a bare number as in "v":7 leaves the version
            // empty.
            field = kNone;
            nextIsFiles = false;
            break;
        }
    }
}

}  // namespace

// AssetRequest

void AssetRequest::Clear() { *this = AssetRequest(); }

bool AssetRequest::SetName(const char* name) { return CopyField(mName, sizeof mName, name); }

bool AssetRequest::SetVersion(const char* version) { return CopyField(mVersion, sizeof mVersion, version); }

// DownloadCache

DownloadCache::DownloadCache(const char* const* folders) {
    // FolderOf cannot be used during construction, as the derived class does not exist yet, so the
    // folder list comes in as an argument.
    if (!QZ::IO::GetVolumePath(QZ::IO::kVolumeCaches, mDataFolder)) mDataFolder.clear();
    QZ::IO::Directory::EnsureExists(FolderPath(nullptr).c_str());
    for (; *folders; ++folders) QZ::IO::Directory::EnsureExists(FolderPath(*folders).c_str());
}

DownloadCache::~DownloadCache() {
    QZ::Thread::MutexLock lock(mLock);
    // The index goes out before the maps are emptied; the other way round an empty list would
    // replace it.
    WriteIndex();
    mCached.clear();
    mPending.clear();
    mInFlight.clear();
}

QZ::IO::PathString DownloadCache::FolderPath(const char* folder) const {
    QZ::IO::PathString path(mDataFolder);
    path += "cache/";
    if (folder) path += folder;
    return path;
}

const char* DownloadCache::BuildPath(const char* folder, const char* name) {
    mPath = FolderPath(folder);
    if (name) mPath += name;
    return mPath.c_str();
}

void DownloadCache::SetServer(const char* base) { HttpCopyCut(mServer, sizeof mServer, base); }

const AssetRequest* DownloadCache::FindCached(const char* name) const {
    const auto found = mCached.find(name ? name : "");
    return found == mCached.end() ? nullptr : &found->second;
}

bool DownloadCache::IsSafeName(const char* name) {
    // Refusing a leading dot rules out "." and ".." as well as the ".name.part" files that
    // ReplaceFile writes.
    if (!name || !*name || *name == '.') return false;
    size_t length = 0;
    for (const char* c = name; *c; ++c, ++length) {
        const bool ok = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9') ||
                        *c == '.' || *c == '_' || *c == '-';
        // length counts the characters before this one, so the 32nd is refused and 31 are the most
        // that mName holds with its terminator.
        if (!ok || length >= AssetRequest::kNameSize - 1) return false;
    }
    return true;
}

bool DownloadCache::EncodeUrlPath(const char* path, char* out, size_t capacity) {
    if (!path || path[0] != '/' || !capacity) return false;
    static constexpr char kHex[] = "0123456789ABCDEF";
    size_t used = 0;
    bool inQuery = false;
    for (const char* c = path; *c; ++c) {
        const uint8_t byte = uint8_t(*c);
        if (byte < 0x20 || byte == 0x7F) return false;
        // These checks end at the first '?'; within the query a backslash is encoded as "%5C" and
        // dots after a slash are plain data.
        if (!inQuery && (byte == '\\' || (byte == '/' && IsDotSegment(c + 1)))) return false;
        inQuery = inQuery || byte == '?';
        // A '%' stays only as part of a full escape: "%2F" is kept and "%zz" becomes "%25zz".
        // Testing c[1] first keeps c[2] from being read past the terminator.
        const bool keep = IsPathChar(*c) || (byte == '%' && IsHex(c[1]) && IsHex(c[2]));
        // The >= reserves the terminator's byte: with a capacity of 4, "/ab" fits and "/abc"
        // fails. On failure out may hold an unterminated part.
        if (used + (keep ? 1 : 3) >= capacity) return false;
        if (keep) {
            out[used++] = *c;
        } else {
            out[used++] = '%';
            out[used++] = kHex[byte >> 4];
            out[used++] = kHex[byte & 15];
        }
    }
    out[used] = '\0';
    return true;
}

void DownloadCache::SetIndexFile(const char* name) {
    mIndexFile = name ? name : "";
    LoadIndex();
}

void DownloadCache::LoadIndex() {
    QZ::Thread::MutexLock lock(mLock);
    if (mIndexFile.empty()) return;
    QZ::IO::FileStream file(BuildPath(nullptr, mIndexFile.c_str()));
    if (!file.Open(QZ::IO::kAccessFlagRead, QZ::IO::kCDOpenExisting)) return;
    const int32_t size = file.GetSize();
    if (size <= 0 || size > kMaxIndexBytes) return;
    std::vector<char> text(static_cast<size_t>(size));
    if (file.Read(text.data(), uint32_t(size)) != size) return;
    ReadIndexEntries(text.data(), uint32_t(size), [this](const std::string& name, const std::string& version) {
        AssetRequest record;
        // Names become file paths, so entries from disk pass the same check as requested names,
        // and a bad one is skipped without ending the load.
        if (!IsSafeName(name.c_str()) || !record.SetName(name.c_str()) || !record.SetVersion(version.c_str()))
            return;
        mCached[name] = record;
    });
}

bool DownloadCache::WriteIndex() {
    QZ::Thread::MutexLock lock(mLock);
    if (mIndexFile.empty()) return false;
    JsonStringSink sink;
    QZ::Json::JsonWriter writer;
    writer.SetSink(&sink);
    writer.SetFormatOption(QZ::Json::WriterFormat::kIndent, 0);
    writer.SetFormatOption(QZ::Json::WriterFormat::kLineEnd, 0);
    writer.BeginDocument();
    writer.BeginObject();
    writer.WriteName("files");
    writer.BeginArray();
    for (const auto& [name, record] : mCached) {
        writer.BeginObject();
        writer.WriteName("n");
        writer.WriteString(record.GetName());
        writer.WriteName("v");
        writer.WriteString(record.GetVersion());
        writer.WriteName("t");
        writer.WriteInteger(record.mTime);
        writer.EndObject();
    }
    writer.EndArray();
    writer.EndObject();
    writer.EndDocument();
    return ReplaceFile(FolderPath(nullptr), mIndexFile.c_str(), sink.GetText().data(), uint32_t(sink.GetText().size()));
}

void DownloadCache::ClearAll() {
    QZ::Thread::MutexLock lock(mLock);
    mCached.clear();
    DropPending();
}

void DownloadCache::DropPending() {
    QZ::Thread::MutexLock lock(mLock);
    mPending.clear();
    // Running requests still hold a pointer to their record, so the entries are only marked here
    // and leave the map when OnRequestDone sees them.
    for (auto& [id, download] : mInFlight) download.mbForgotten = true;
}

bool DownloadCache::LoadAnswerLimit(const QZMCore::Properties& settings) {
    const int32_t bytes = HttpParseByteCount(settings, kMaxAnswerSetting);
    if (bytes <= 0) return false;
    mMaxAnswerBytes = bytes;
    return true;
}

void DownloadCache::StartDownload(const AssetRequest& record, const char* path, int32_t level,
                                  HttpRequest::CompletionCallback callback) {
    HttpMgr* manager = HttpMgr::Instance();
    // Leaving before the maps are touched keeps the name from staying pending with no download
    // behind it.
    if (!manager) return;
    const int32_t id = ++mLastRequestId;
    InFlight& download = mInFlight[id];
    // The copy gets its own allocation because its address is the request's user data;
    // OnRequestDone can move the pointer out of the map without moving the record.
    download.mpRecord = std::make_unique<AssetRequest>(record);
    mPending[record.GetName()] = record.GetVersion();
    // If the request completes inside Get, OnRequestDone has deleted it and erased the id; the
    // lookup below then keeps the stale pointer from being used.
    HttpRequest* request = manager->Get(path, id, this, kAttempts, false, level, false, callback,
                                        reinterpret_cast<uintptr_t>(download.mpRecord.get()));
    // Answers are read on a later poll, so the limit is in place before any byte is kept.
    if (request && mInFlight.count(id)) request->SetMaxAnswerBytes(mMaxAnswerBytes);
}

bool DownloadCache::StoreFile(const AssetRequest& record, const HttpRequest& request) {
    const QZStreamMemory* stream = request.GetResponseStream();
    const int32_t size = stream ? stream->GetSize() : 0;
    const uint8_t* data = stream ? stream->GetData() : nullptr;
    // A 200 answer without a body is stored as an empty file; this byte gives ReplaceFile a
    // non-null pointer for it.
    static const uint8_t kNothing = 0;
    return ReplaceFile(FolderPath(FolderOf(record.mType)), record.GetName(), size > 0 && data ? data : &kNothing,
                       size > 0 && data ? uint32_t(size) : 0);
}

void DownloadCache::OnRequestDone(HttpRequest* request) {
    // Declared before the lock, so the request is deleted on return only after the lock is
    // released; the callback can still use it.
    std::unique_ptr<HttpRequest> owned(request);
    QZ::Thread::MutexLock lock(mLock);
    std::unique_ptr<AssetRequest> record;
    bool forgotten = true;
    const auto found = mInFlight.find(request->GetType());
    if (found != mInFlight.end()) {
        record = std::move(found->second.mpRecord);
        forgotten = found->second.mbForgotten;
        mInFlight.erase(found);
    }
    // After DropPending the name may have been requested again; the forgotten download must not
    // remove the newer one's pending entry.
    if (record && !forgotten) mPending.erase(record->GetName());
    // The callback may start a new download of the same name.
    if (HttpRequest::CompletionCallback callback = request->GetCallback()) callback(request);
    if (!record || forgotten || request->GetStatus() != 200 || !FolderOf(record->mType)) return;
    if (!GameServices::HasFreeSpace()) return;
    if (!StoreFile(*record, *request)) return;
    // Recorded only once the file is in place, so after a failed store a later request can fetch
    // it again.
    mCached[record->GetName()] = *record;
    WriteIndex();
}

// AssetCache

namespace {

// Indexed by asset type, so the order is fixed; types 9 and 10 share "tactics/". A folder added
// here must join kAssetFolderList too, which is what gets it created.
constexpr const char* kAssetFolders[AssetCache::kTypeCount] = {
    nullptr,           "countryflags/",  "leaguecards/",     "leaguelogos/", "players/",
    "teamlogos/",      "proleaguerewardsicon/", "store/",   "transfers/",   "tactics/",
    "tactics/",        "equipments/",    "matchcredits/",    "slidingbanners/", "staticbanners/",
    "bootcrests/",     "leaguescorner/", "mtx/",             nullptr,        "tickets/",
};

// The folders made at creation, in order.
constexpr const char* kAssetFolderList[] = {
    "players/",       "leaguelogos/",  "leaguecards/",    "countryflags/",  "teamlogos/", "proleaguerewardsicon/",
    "store/",         "transfers/",    "tactics/",        "equipments/",    "matchcredits/", "slidingbanners/",
    "staticbanners/", "bootcrests/",   "leaguescorner/",  "mtx/",           "tickets/",   nullptr,
};

constexpr const char* kAvatarFolderList[] = {"avatars/", nullptr};

}  // namespace

AssetCache::AssetCache() : DownloadCache(kAssetFolderList) {}

AssetCache* AssetCache::Instance() {
    if (!gAssetCache) gAssetCache = new AssetCache();
    return gAssetCache;
}

void AssetCache::Destroy() {
    AssetCache* instance = gAssetCache;
    gAssetCache = nullptr;
    delete instance;
}

const char* AssetCache::GetFolder(int32_t type) {
    return type > 0 && type < kTypeCount ? kAssetFolders[type] : nullptr;
}

int32_t AssetCache::GetAssetTypeForFile(const char* name) {
    if (!name) return 0;
    const char next = name[0] ? name[1] : '\0';
    switch (name[0]) {
    case 'c': return 1;
    case 'l': return next == 'c' ? 2 : next == 'l' ? 3 : next == 'r' ? 16 : 0;
    case 'p': return next == 'c' ? 17 : 4;
    case 't':
        switch (next) {
        case 'l': return 5;
        case 'r': return 8;
        case 'c': return 9;
        case 'f': return 10;
        case 'k': return 19;
        default: return 0;
        }
    case 'r': return 6;
    // Here the third letter can decide as well: "stb" is 14, other "st" names 7, "sl" 13.
    case 's': return next == 't' ? (name[2] == 'b' ? 14 : 7) : next == 'l' ? 13 : 0;
    case 'e': return 11;
    case 'm': return 12;
    case 'b': return 15;
    case 'i': return 17;
    case 'f': return 18;
    default: return 0;
    }
}

int32_t AssetCache::Request(const char* name, const char* version, int32_t type, bool issue,
                            HttpRequest::CompletionCallback callback, int32_t level) {
    if (!name || !*name) return 0;
    QZ::Thread::MutexLock lock(mLock);
    const int32_t wanted = atoi(version ? version : "");
    // A newer copy also serves: cached "7" answers a request for "5". A missing or non-numeric
    // version counts as 0.
    if (const AssetRequest* cached = FindCached(name); cached && atoi(cached->GetVersion()) >= wanted) return 1;
    // The version in flight is not compared, so a request for a newer one starts nothing until the
    // present download is done.
    if (IsPending(name)) return 0;
    const char* folder = GetFolder(type);
    AssetRequest record;
    if (!issue || !folder || !IsSafeName(name) || !record.SetName(name) || !record.SetVersion(version)) return 0;
    record.mType = type;
    const char* path = HttpMgr::FormatPath("/%s%s", folder, name);
    StartDownload(record, path, level, callback);
    return 0;
}

void AssetCache::ReloadIndex() {
    QZ::Thread::MutexLock lock(mLock);
    ClearAll();
    LoadIndex();
}

void AssetCache::ClearCacheIndex() {
    QZ::Thread::MutexLock lock(mLock);
    // Unlike ClearAll this leaves running downloads alone, so those that succeed are still stored
    // and enter the index again.
    mCached.clear();
    WriteIndex();
}

// AvatarCache

AvatarCache::AvatarCache() : DownloadCache(kAvatarFolderList) {}

AvatarCache* AvatarCache::Instance() {
    if (!gAvatarCache) gAvatarCache = new AvatarCache();
    return gAvatarCache;
}

int32_t AvatarCache::Request(const char* name, const char* version, int32_t type, bool issue,
                             HttpRequest::CompletionCallback callback) {
    if (!AppAreFriendsReady() || !name || !*name) return 0;
    const IFriendsLeague* league = GameServices::GetFriendsLeague();
    const char* url = league ? league->FindFriendAvatarUrl(name) : nullptr;
    // Without a URL the answer is 0 even if a copy is cached, because this test comes before the
    // lookup.
    if (!url || !*url) return 0;
    QZ::Thread::MutexLock lock(mLock);
    // Versions must be equal here, unlike in AssetCache: with "7" cached, a request for "5"
    // downloads again.
    if (const AssetRequest* cached = FindCached(name);
        cached && atoi(cached->GetVersion()) == atoi(version ? version : ""))
        return 1;
    if (IsPending(name)) return 0;
    char path[HttpMgr::kPathSize];
    AssetRequest record;
    // EncodeUrlPath comes last and fills path only once the other tests have passed. The friend's
    // URL gives the request path, the name only the file on disk.
    if (!issue || type != kAvatarType || !IsSafeName(name) || !record.SetName(name) || !record.SetVersion(version) ||
        !EncodeUrlPath(url, path, sizeof path))
        return 0;
    record.mType = type;
    StartDownload(record, path, 0, callback);
    return 0;
}
