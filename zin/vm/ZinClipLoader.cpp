// The loader object's members and its three natives over the player's movie loads: loadClip starts
// a load into a clip or level and tells the listeners, getProgress answers zeros, unloadClip
// empties the target.

#include <cstring>

#include "zin/display/ZinAnimationTarget.h"
#include "zin/display/ZinInstance.h"
#include "zin/display/ZinMovieLoader.h"
#include "zin/display/ZinScriptCalls.h"
#include "zin/vm/ZinClipLoader.h"
#include "zin/vm/ZinConvert.h"
#include "zin/vm/ZinCoreNatives.h"
#include "zin/vm/ZinMembers.h"
#include "zin/vm/ZinRuntime.h"
#include "zin/vm/ZinToString.h"
#include "zin/vm/ZinVariables.h"

namespace {


// The clip or level argument 1 (an Integer is a level, a text a path from _level0) names; null
// when it names none.
ZinInstance* TargetArgument(int32_t n) {
    ZinValue* v = ZinGetArgumentAsTarget(n);
    // Level 0 stands in for both the running clip and the current target, so a text path is read
    // from there whichever clip's script makes the call.
    ZinInstance* level0 = ZinGetLevel(0);
    ZinValue* resolved = ZinVariables::ResolveTarget(level0, level0, v);
    return ZinAsClip(resolved);
}

ZinString PathOf(ZinInstance* clip) {
    ZinString path;
    ZinConvertText::ToString(clip, path);
    return path;
}

bool EndsWithSwf(const ZinString& url) {
    // The length must exceed 4, so a url that is nothing but ".swf" keeps its text. The match
    // ignores case.
    const size_t n = url.Length();
    return n > 4 && ZinStrCaseCompare(url.CStr() + n - 4, ".swf") == 0;
}

}  // namespace

ZinValue* ZinMovieClipLoader::GetMember(ZinValue*, const ZinString& name) {
    // The first letter picks one candidate and strcmp settles it, so names match in exact case and
    // other names answer null.
    const char* n = name.CStr();
    switch (n[0]) {
    case 'a': return std::strcmp(n, "addListener") == 0 ? ZinMemberNative(ZinNativeSlot::LoaderAddListener) : nullptr;
    case 'r':
        return std::strcmp(n, "removeListener") == 0 ? ZinMemberNative(ZinNativeSlot::LoaderRemoveListener) : nullptr;
    case 'l': return std::strcmp(n, "loadClip") == 0 ? ZinMemberNative(ZinNativeSlot::LoaderLoadClip) : nullptr;
    case 'g': return std::strcmp(n, "getProgress") == 0 ? ZinMemberNative(ZinNativeSlot::LoaderGetProgress) : nullptr;
    case 'u': return std::strcmp(n, "unloadClip") == 0 ? ZinMemberNative(ZinNativeSlot::LoaderUnloadClip) : nullptr;
    default: return nullptr;
    }
}

ZinValue* ZinNativeLoaderLoadClip(ZinValue* self, int32_t argumentCount) {
    if (!self || !self->IsLiveType(kZinTypeMovieClipLoader) || argumentCount < 2) return gZinFalse;
    auto* loader = static_cast<ZinMovieClipLoader*>(self);
    ZinInstance* target = TargetArgument(1);
    if (!target) return gZinFalse;
    ZinString url;
    ZinConvertText::ToString(ZinGetArgument(0), url);
    if (EndsWithSwf(url)) {
        // "movie.SWF" has 9 characters and keeps its first 5, "movie". The cut goes through its
        // own string so that url is not overwritten while its bytes are being read.
        ZinString cut;
        cut.AssignBytes(url.CStr(), url.Length() - 4);
        url.Assign(cut);
    }
    // The path is copied out before the listeners run, so the load below goes to the same path
    // whatever an onLoadStart handler does to the clip.
    const ZinString path = PathOf(target);
    ZinString entry;
    entry.Assign(url);
    entry.AppendCString("*");
    entry.Append(path);
    // The entry joins url and path with '*', as in "movie*_level0.holder". It is queued before the
    // broadcast and the load, so it is already in mPending when either of them runs.
    loader->mPending.Add(ZinStringAnswer(entry));
    ZinValue* arguments[1] = {target};
    ZinBroadcastToListeners(&loader->mListeners, "onLoadStart", 1, arguments);
    ZinLoadMovieIntoTarget(ZinPlayerMovieLoader(), url.CStr(), path.CStr(), loader);
    return gZinTrue;
}

ZinValue* ZinNativeLoaderGetProgress(ZinValue*, int32_t argumentCount) {
    // The target is resolved just to check that it names a clip; the counts below do not depend on
    // it.
    if (argumentCount < 1 || !TargetArgument(0)) return gZinUndefined;
    ZinScriptObject* progress = ZinCreateObject(8);
    if (!progress) return gZinUndefined;
    progress->mTable.Set(ZinString("bytesLoaded"), ZinIntegerAnswer(0));
    progress->mTable.Set(ZinString("bytesTotal"), ZinIntegerAnswer(0));
    return progress;
}

ZinValue* ZinNativeLoaderUnloadClip(ZinValue*, int32_t argumentCount) {
    ZinInstance* target = argumentCount >= 1 ? TargetArgument(0) : nullptr;
    // The temporary path text lives until the call returns. Null goes where loadClip passes its
    // loader, so no loader object is tied to this request.
    if (target) ZinLoadMovieIntoTarget(ZinPlayerMovieLoader(), "", PathOf(target).CStr(), nullptr);
    return gZinUndefined;
}
