// UI movie archives as the host reads them: the input is a .big archive holding "movie.geo",
// "texdic.bin", "image<N>.tga" and the two images. The members are read into a movie context,
// every texture the dictionary could name is loaded (decoded; there is no GL to upload to), bound
// and released, then the context goes back. The whole input is also decoded as one TGA and read as
// a bitmap's instance name (the image cache's parameters).
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/fuzz/FuzzTarget.h"
#include "zin/host/ZinHostState.h"
#include "zin/host/ZinImageCache.h"
#include "zin/host/ZinMovieContext.h"
#include "zin/host/ZinTga.h"
#include "zin/vm/ZinHostCallbacks.h"

QZ_FUZZ_TARGET(moviearchive) {
    ZinTgaImage image;
    (void)ZinDecodeTga(data, size, &image);
    const std::string text(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size));
    const ZinImageCache::Parameters parameters = ZinImageCache::ParseInstanceName(text.c_str());
    (void)ZinImageCache::IsSafeImageName(parameters.mImageName);
    ZinMovieContext* context = ZinClaimMovieContext();
    if (!context) return 0;
    context->mArchive = ZinHostAllocBuffer(size, "fuzz");
    if (context->mArchive && size) std::memcpy(context->mArchive, data, size);
    uint8_t* images[2] = {};
    uint32_t sizes[2] = {};
    if (context->mArchive) ZinReadArchiveMembers(context, "movie", images, sizes);
    for (int id = 0; id < 8; ++id) {
        ZinTextureRecord* texture = ZinHostLoadTexture(context, id);
        ZinHostBindTexture(context, id, texture);
        (void)ZinHostGetSlot(context, id, nullptr);
        ZinHostReleaseTexture(texture);
        ZinHostBindTexture(context, id, nullptr);
    }
    ZinHostReleaseArchive(context);
    ZinHostReleaseMovieContext(context);
    ZinHostFlushDeferredDeletes();
    return 0;
}
