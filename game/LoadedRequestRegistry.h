#pragma once
// The request paths whose answers are loaded and current, so that screens do not ask again for
// data the game already holds. Paths are keyed by their name hash and compared whole after a hit.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

class LoadedRequestRegistry {
public:
    virtual ~LoadedRequestRegistry() = default;

    // The registry, created empty on the first call.
    static LoadedRequestRegistry* GetInstance();
    static void Destroy();

    // Registers the path under the request id (the last id given wins).
    void Add(int32_t requestId, const char* path);
    void Add(const char* path, int32_t requestId) { Add(requestId, path); }
    bool Contains(const char* path) const;
    void Remove(const char* path);
    // The id registered for the path, or -1.
    int32_t GetRequestId(const char* path) const;
    size_t GetCount() const;

private:
    struct Entry {
        std::string mPath;
        int32_t mRequestId;
    };
    const Entry* Find(const char* path) const;

    std::unordered_map<uint32_t, std::vector<Entry>> mEntries;
};
