#pragma once
// The loader object's natives (its members are answered by ZinMovieClipLoader::GetMember).

#include <cstdint>

struct ZinValue;

// loadClip(url, target): a load into the clip or level, the listeners told onLoadStart; false when
// the receiver is no loader, an argument is missing or the target names no clip.
ZinValue* ZinNativeLoaderLoadClip(ZinValue* self, int32_t argumentCount);
// getProgress(target): an Object with bytesLoaded and bytesTotal, both 0; undefined without a target.
ZinValue* ZinNativeLoaderGetProgress(ZinValue* self, int32_t argumentCount);
// unloadClip(target): the target's movie unloaded; undefined.
ZinValue* ZinNativeLoaderUnloadClip(ZinValue* self, int32_t argumentCount);
