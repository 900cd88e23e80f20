// The download cache's index file ("cache.json") as the game would find it after a crash or a
// tampered install: loaded, asked for its names, written back and loaded again.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/io/Volume.h"
#include "net/game/DownloadCache.h"
#include "tests/fuzz/FuzzTarget.h"

QZ_FUZZ_TARGET(downloadindex) {
    char pattern[] = "/tmp/qz-fuzz-cache-XXXXXX";
    if (!mkdtemp(pattern)) return 0;
    const std::string root = pattern;
    std::filesystem::create_directories(root + "/cache");
    {
        std::ofstream out(root + "/cache/cache.json", std::ios::binary);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    if (QZ::IO::SetCachesFolder(root.c_str())) {
        AssetCache* cache = AssetCache::Instance();
        cache->SetIndexFile("cache.json");
        for (const char* name : {"p1.png", "tl5.png", "x", ""}) {
            if (const AssetRequest* record = cache->FindCached(name)) (void)record->GetVersion();
            (void)cache->Request(name, "1", AssetCache::GetAssetTypeForFile(name), false, nullptr, 0);
        }
        cache->WriteIndex();
        cache->ReloadIndex();
        AssetCache::Destroy();
        QZ::IO::SetCachesFolder(nullptr);
    }
    std::error_code error;
    std::filesystem::remove_all(root, error);
    return 0;
}
