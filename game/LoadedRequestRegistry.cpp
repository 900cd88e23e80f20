/*
 * Remembers request ids by path, in buckets keyed by the path's hash, behind one shared instance.
 * Adding, removing and looking up all pick the bucket by hash and then compare the full text,
 * because two paths can share a hash. After Destroy the next GetInstance starts an empty registry,
 * so a pointer kept from before must not be used.
 */
#include "game/LoadedRequestRegistry.h"

#include <memory>

#include "core/runtime/NameHash.h"

namespace {

std::unique_ptr<LoadedRequestRegistry> gRegistry;

}  // namespace

LoadedRequestRegistry* LoadedRequestRegistry::GetInstance() {
    if (!gRegistry) gRegistry = std::make_unique<LoadedRequestRegistry>();
    return gRegistry.get();
}

void LoadedRequestRegistry::Destroy() { gRegistry.reset(); }

const LoadedRequestRegistry::Entry* LoadedRequestRegistry::Find(const char* path) const {
    if (!path) return nullptr;
    const auto bucket = mEntries.find(QZ::NameHash(path));
    if (bucket == mEntries.end()) return nullptr;
    for (const Entry& entry : bucket->second) {
        if (entry.mPath == path) return &entry;
    }
    return nullptr;
}

void LoadedRequestRegistry::Add(int32_t requestId, const char* path) {
    if (!path) return;
    std::vector<Entry>& bucket = mEntries[QZ::NameHash(path)];
    // Overwriting the id of a path already held keeps one entry per path, so GetCount counts paths
    // and not calls.
    for (Entry& entry : bucket) {
        if (entry.mPath == path) {
            entry.mRequestId = requestId;
            return;
        }
    }
    bucket.push_back(Entry{path, requestId});
}

bool LoadedRequestRegistry::Contains(const char* path) const { return Find(path) != nullptr; }

int32_t LoadedRequestRegistry::GetRequestId(const char* path) const {
    const Entry* entry = Find(path);
    return entry ? entry->mRequestId : -1;
}

void LoadedRequestRegistry::Remove(const char* path) {
    if (!path) return;
    const auto bucket = mEntries.find(QZ::NameHash(path));
    if (bucket == mEntries.end()) return;
    std::erase_if(bucket->second, [path](const Entry& entry) { return entry.mPath == path; });
    // An emptied bucket goes too, so the hashes of removed paths do not pile up.
    if (bucket->second.empty()) mEntries.erase(bucket);
}

size_t LoadedRequestRegistry::GetCount() const {
    size_t count = 0;
    for (const auto& [key, bucket] : mEntries) count += bucket.size();
    return count;
}
