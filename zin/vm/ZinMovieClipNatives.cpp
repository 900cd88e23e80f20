/*
 * Gives movie clips their script methods: attaching, creating, duplicating and removing children,
 * stepping frames, loading movies and variables, and converting bounds and points between clips.
 * ZinMovieClipMethodCallback turns a method id into a native, which receives the clip as self and
 * reads its arguments through ZinGetArgument. An unsuitable clip, argument count or depth makes a
 * native return early with gZinUndefined, or 0 for the byte counts. New empty clips and text
 * fields take their characters from a small movie image built in pool memory on first use and kept
 * until ZinReleaseBuiltinCharacters.
 */
#include "zin/vm/ZinMovieClipNatives.h"

#include <cstdio>
#include <cstring>

#include "zin/display/ZinAnimationTarget.h"
#include "zin/display/ZinDisplayHelpers.h"
#include "zin/display/ZinDisplayList.h"
#include "zin/display/ZinInstance.h"
#include "zin/display/ZinMovie.h"
#include "zin/display/ZinMovieLoader.h"
#include "zin/display/ZinTimeline.h"
#include "zin/vm/ZinConvert.h"
#include "zin/vm/ZinCoreNatives.h"
#include "zin/vm/ZinExecContext.h"
#include "zin/vm/ZinHostCallbacks.h"
#include "zin/vm/ZinToString.h"
#include "zin/vm/ZinVariables.h"

namespace {

// Moves script depths, which may be negative, into the range from 0 up that the display lists are
// given.
constexpr int32_t kScriptDepthOffset = 16384;
// Highest level the two natives that take a level number accept.
constexpr int32_t kLastLevel = 31;
constexpr uintptr_t kNoHostContext = 0x12345679;

// ---- the built-in characters' image ----

// Record image: header, character table, movie root, sprite, edit text (the movie format's sizes).
constexpr uint32_t kTable = 16, kRootAt = 28, kSpriteAt = 96, kEditAt = 124, kRecordSize = 192;
constexpr uint32_t kConstantSize = 32;
constexpr uint32_t kStoredRoot = 0x09876543u;

// Set together, and only after the movie was attached, so testing gBuiltinMovie is enough to know
// that the image exists.
uint8_t* gBuiltinImage = nullptr;
ZinMovie* gBuiltinMovie = nullptr;

// Copying bytes keeps these writes valid at any offset, whatever the alignment of the image.
void Put32(uint8_t* image, uint32_t at, uint32_t value) { std::memcpy(image + at, &value, 4); }
void PutFloat(uint8_t* image, uint32_t at, float value) { std::memcpy(image + at, &value, 4); }

// Builds once and then answers true at once. A failure leaves both globals null, so the next
// request tries again.
bool BuildBuiltinMovie() {
    if (gBuiltinMovie) return true;
    if (!gZinMainPool) return false;
    auto* image = static_cast<uint8_t*>(gZinMainPool->Alloc(kRecordSize + kConstantSize));
    if (!image) return false;
    // Fields not written below must read as zero, among them the words at root + 48 and root + 52,
    // which FindInMovie takes as import count and import list.
    std::memset(image, 0, kRecordSize + kConstantSize);
    std::memcpy(image, "ZINMOVIE", 8);
    // The order fixes the indexes: 1 is the character behind empty clips and 2 the one behind text
    // fields, as the accessors further down expect.
    const uint32_t characters[3] = {kRootAt, kSpriteAt, kEditAt};
    for (uint32_t i = 0; i < 3; ++i) Put32(image, kTable + 4 * i, characters[i]);
    Put32(image, kRootAt, 9);
    Put32(image, kRootAt + 28, 3);
    Put32(image, kRootAt + 32, kTable);
    Put32(image, kRootAt + 44, 33);
    Put32(image, kSpriteAt, 5);
    Put32(image, kEditAt, 2);
    for (uint32_t at : {kRootAt, kSpriteAt, kEditAt}) Put32(image, at + 4, kStoredRoot);
    // The box starts at -2 on both axes; ZinNativeCreateTextField adds 2 to the position to make
    // up for it.
    const float bounds[4] = {-2.0f, -2.0f, 2.0f, 2.0f};
    for (uint32_t i = 0; i < 4; ++i) PutFloat(image, kEditAt + 16 + 4 * i, bounds[i]);
    Put32(image, kEditAt + 40, 0xFF000000u);
    PutFloat(image, kEditAt + 44, 12.0f);
    // The constants sit directly behind the record image in the same allocation, so one Free of
    // the combined size returns both.
    uint8_t* constants = image + kRecordSize;
    Put32(constants, 20, kRootAt);
    Put32(constants, 28, kConstantSize);
    gBuiltinMovie = ZinMovie::Attach(image, kRecordSize, constants, kConstantSize, kNoHostContext, nullptr, nullptr);
    if (!gBuiltinMovie) {
        gZinMainPool->Free(image, kRecordSize + kConstantSize);
        return false;
    }
    gBuiltinImage = image;
    return true;
}

// Gives an unset character when the image cannot be built, so callers test IsSet before placing
// it.
ZinCharacter Builtin(uint32_t index) { return BuildBuiltinMovie() ? ZinCharacter{gBuiltinMovie, index} : ZinCharacter{}; }

// ---- helpers ----

ZinString TextOf(ZinValue* value) {
    ZinString s;
    // A null value is converted as undefined, so callers need no test of their own.
    ZinConvertText::ToString(value ? value : gZinUndefined, s);
    return s;
}

// A clip able to hold children (sprites, movies, buttons), else null.
ZinInstance* ParentClip(ZinValue* self) {
    ZinInstance* clip = ZinAsClip(self);
    return clip && clip->mData && clip->mData->ChildList() ? clip : nullptr;
}

// FrameStep casts mData to the sprite data on the strength of this test, so a kind may be added
// here only if its data has that type.
bool IsTimelineClip(ZinInstance* clip) {
    return clip && (clip->Kind() == kZinInstSprite || clip->Kind() == kZinInstMovie);
}

bool IsEmptyClip(ZinInstance* clip) {
    const ZinCharacterInst* record = clip ? clip->Record() : nullptr;
    return record && (record->mFlags & ZinInstFlags::kEmptyClip);
}

}  // namespace

// Strips the extension in any case: "menu.SWF" gives "menu". An empty URL succeeds with an empty
// name, which the load natives pass on just as the unload natives do. Any other ending fails and
// leaves *name untouched.
bool ZinMovieNameFromUrl(const ZinString& url, ZinString* name) {
    const size_t n = url.Length();
    if (n == 0) {
        name->AssignCString("");
        return true;
    }
    if (n < 4 || ZinStrCaseCompare(url.CStr() + n - 4, ".swf") != 0) return false;
    return name->AssignBytes(url.CStr(), n - 4);
}

namespace {

// Linkage names compare without regard to ASCII case, as member names do: ignoring case finds every
// export an exact match would, and also a linkage name that a movie's script spells in another case
// than its export table, which an exact match would leave unattached.
bool SameName(const char* a, const char* b) { return ZinStrCaseCompare(a, b) == 0; }

// The character of the movie's export (then import) of that linkage name.
bool FindInMovie(ZinMovie* movie, const char* name, ZinCharacter* out) {
    // Exports win over imports. An export whose character is not set does not end the search, so a
    // later export or an import of the same name can still answer.
    if (!movie) return false;
    for (uint32_t k = 0; k < movie->ExportCount(); ++k) {
        if (SameName(movie->ExportName(k), name)) {
            *out = ZinCharacter{movie, movie->ExportCharacter(k)};
            if (out->IsSet()) return true;
        }
    }
    const uint32_t root = movie->RootOffset();
    // Import entries are 16 bytes long, with the name's offset at +4 and the character reference
    // at +8: entry 2 has its name at list + 36 and its reference at list + 40. A list offset of 0
    // means no imports.
    const uint32_t imports = movie->Word(root + 48), list = movie->Word(root + 52);
    for (uint32_t k = 0; list && k < imports; ++k) {
        if (!SameName(movie->Text(movie->Word(list + 16 * k + 4)), name)) continue;
        uint32_t index = 0;
        ZinMovie* source = movie->Resolve(movie->Word(list + 16 * k + 8), &index);
        // The answer pairs the index with the movie that defines the character, not with the
        // importing one.
        if (source && ZinCharacter{source, index}.IsSet()) {
            *out = ZinCharacter{source, index};
            return true;
        }
    }
    return false;
}

ZinValue* ClipAnswer(ZinInstance* clip) { return clip ? static_cast<ZinValue*>(clip) : gZinUndefined; }

// Sets the point's "x" and "y" to new floats.
void StorePoint(ZinPropertyTable* point, float x, float y) {
    point->Set(ZinString("x"), ZinFloatAnswer(x));
    point->Set(ZinString("y"), ZinFloatAnswer(y));
}

// The point argument's table when it has both "x" and "y".
ZinPropertyTable* PointArgument(int32_t argumentCount, float* x, float* y) {
    // A non-null result means that both coordinates were read. On failure x and y keep the
    // caller's values.
    if (argumentCount < 1) return nullptr;
    ZinValue* point = ZinGetArgument(0);
    ZinPropertyTable* table = point->IsLive() && point->IsObject() ? point->GetPropertyTable() : nullptr;
    ZinValue* px = table ? table->Get(ZinString("x")) : nullptr;
    ZinValue* py = table ? table->Get(ZinString("y")) : nullptr;
    if (!px || !py) return nullptr;
    *x = ZinToNumber(px);
    *y = ZinToNumber(py);
    return table;
}

// A clip without a record adds no transform of its own, so walks through the ancestors can apply
// this to each level without a test.
const ZinMatrix2x3& LocalMatrix(ZinInstance* clip) {
    const ZinCharacterInst* record = clip->Record();
    return record ? record->Matrix() : ZinMatrix2x3::kIdentity;
}

// Answers 0 when the clip is not a loaded movie, has no handle, or the host gave no callback. The
// count travels as a float, so above 16777216 it is rounded: 16777217 comes out as 16777216.
ZinValue* BytesFromHost(ZinValue* self, int32_t (*slot)(const char*, int)) {
    ZinInstance* clip = ZinAsClip(self);
    if (!clip || clip->Kind() != kZinInstMovie || !slot) return ZinFloatAnswer(0.0f);
    const ZinMovieHandle* handle = static_cast<ZinMovieCIHData*>(clip->mData)->mHandle;
    return ZinFloatAnswer(handle ? float(slot(handle->mName.CStr(), 0)) : 0.0f);
}

void FrameStep(ZinValue* self, int32_t step) {
    ZinInstance* clip = ZinAsClip(self);
    if (!IsTimelineClip(clip)) return;
    ZinSpriteGotoFrame(clip, static_cast<ZinSpriteCIHData*>(clip->mData)->mCurrentFrame + step);
    // Stops the clip after the jump, so it rests on the new frame instead of playing on from
    // there.
    clip->SetPlaying(false);
}

}  // namespace

ZinCharacter ZinEmptyClipCharacter() { return Builtin(1); }
ZinCharacter ZinDefaultEditTextCharacter() { return Builtin(2); }

void ZinReleaseBuiltinCharacters() {
    if (!gBuiltinMovie) return;
    // Detached before the image is freed, because the movie was attached over that memory. If the
    // main pool is already gone, the image went with its chunks, and only the pointers need
    // clearing.
    ZinMovie::Detach(gBuiltinMovie);
    gBuiltinMovie = nullptr;
    if (gZinMainPool) gZinMainPool->Free(gBuiltinImage, kRecordSize + kConstantSize);
    gBuiltinImage = nullptr;
}

// Accepts -16384 to 16383 and shifts them to 0 to 32767: script depth 0 is stored as 16384, while
// 16384 itself is refused. On failure *depth is left alone.
bool ZinScriptDepth(ZinValue* value, int32_t* depth) {
    const int32_t d = ZinToInteger(value);
    if (d < -kScriptDepthOffset || d >= kScriptDepthOffset) return false;
    *depth = d + kScriptDepthOffset;
    return true;
}

// Looks in the clip's own movie first and then in each ancestor's, so the nearest export of a name
// wins. Ancestors without a record are passed over.
bool ZinFindExportByName(ZinInstance* clip, const char* name, ZinCharacter* out) {
    for (ZinInstance* c = clip; c; c = c->mParent) {
        const ZinCharacterInst* record = c->Record();
        if (record && FindInMovie(record->mCharacter.mMovie, name, out)) return true;
    }
    return false;
}

void ZinLoadUrlVariables(ZinValue* object, const char* url) {
    if (!object || !object->IsLive() || !url || !ZinIsHostSafeName(url) || !gZinHostCallbacks.LoadTextFile) return;
    ZinValue* loaded = gZinHostCallbacks.LoadTextFile(url);
    const ZinString* text = loaded ? ZinStringOf(loaded) : nullptr;
    if (!text) return;
    // Both are held until the loop ends, since the writes below could otherwise drop the last
    // reference to either.
    loaded->AddRef();
    object->AddRef();
    const ZinString copy(*text);
    const int32_t n = int32_t(copy.Length());
    for (int32_t position = 0; position < n;) {
        ZinString name, value;
        bool found = false;
        // The position moves on before the name is checked, so skipping a pair below cannot stall
        // the loop.
        position = ZinSplitUrlPair(copy, position, &name, &value, &found);
        if (!found) break;
        // Outside text never replaces an object's prototype links.
        if (name.IsEmpty() || !ZinStrCaseCompare(name.CStr(), "__proto__") || !ZinStrCaseCompare(name.CStr(), "prototype")) {
            continue;
        }
        ZinValue* v = ZinStringAnswer(value);
        // Holds the new value through the write; after the release it lives on only by the
        // references the write left.
        v->AddRef();
        // A searched write: from a running function the pair still lands on the object (only a local
        // already named so takes it), never in a fresh local.
        ZinVariables::Set(&gZinExecContext, object, nullptr, name, v, true, true, false);
        v->Release();
    }
    object->Release();
    loaded->Release();
}

// Ids 109 and 119 share one native. An id without a native gives null, which the caller has to
// test for.
ZinNativeCallback ZinMovieClipMethodCallback(int32_t id) {
    switch (id) {
    case 100: return &ZinNativeAttachMovie;
    case 101: return &ZinNativeDuplicateMovieClip;
    case 105: return &ZinNativeLoadMovie;
    case 106: return &ZinNativeLoadVariables;
    case 108: return &ZinNativePrevFrame;
    case 109: return &ZinNativeRemoveMovieClip;
    case 111: return &ZinNativeGetBytesLoaded;
    case 112: return &ZinNativeGetBytesTotal;
    case 113: return &ZinNativeNextFrame;
    case 114: return &ZinNativeCreateTextField;
    case 116: return &ZinNativeCreateEmptyMovieClip;
    case 117: return &ZinNativeGetBounds;
    case 119: return &ZinNativeRemoveMovieClip;
    case 120: return &ZinNativeSwapDepths;
    case 121: return &ZinNativeUnloadMovie;
    case 125: return &ZinNativeSetTextFormat;
    case 127: return &ZinNativeLocalToGlobal;
    case 132: return &ZinNativeGlobalToLocal;
    case 133: return &ZinNativeLoadMovieNum;
    case 134: return &ZinNativeUnloadMovieNum;
    default: return nullptr;
    }
}

// Arguments are the linkage name, the new clip's name, its depth and an optional init object. The
// character is looked up before anything is placed, so an unknown linkage name changes nothing on
// the display list.
ZinValue* ZinNativeAttachMovie(ZinValue* self, int32_t argumentCount) {
    ZinInstance* clip = ParentClip(self);
    int32_t depth = 0;
    if (!clip || argumentCount < 3 || !ZinScriptDepth(ZinGetArgument(2), &depth)) return gZinUndefined;
    const ZinString linkage = TextOf(ZinGetArgument(0));
    const ZinString name = TextOf(ZinGetArgument(1));
    // Empty clips have no movie of their own: their parent's exports serve.
    ZinCharacter character;
    if (!ZinFindExportByName(IsEmptyClip(clip) ? clip->mParent : clip, linkage.CStr(), &character)) return gZinUndefined;
    ZinValue* init = argumentCount >= 4 ? ZinGetArgument(3) : nullptr;
    ZinInstance* attached = ZinAttachChild(clip, clip, character, depth, name.CStr(), init);
    if (!attached) return gZinUndefined;
    // Set up within this action; the clip stays held while its first frame runs.
    attached->AddRef();
    ZinProcessNewInstances();
    attached->Release();
    // The first frame's script may have removed the clip again; then the caller gets undefined
    // instead of a dead clip.
    return attached->IsLive() ? static_cast<ZinValue*>(attached) : gZinUndefined;
}

// Takes the new name, the depth and an optional init object. The clip itself is the source, so no
// export lookup is needed, and unlike the attach native this one does not process new instances
// itself.
ZinValue* ZinNativeDuplicateMovieClip(ZinValue* self, int32_t argumentCount) {
    ZinInstance* clip = ZinAsClip(self);
    int32_t depth = 0;
    if (!clip || argumentCount < 2 || !ZinScriptDepth(ZinGetArgument(1), &depth)) return gZinUndefined;
    const ZinString name = TextOf(ZinGetArgument(0));
    ZinValue* init = argumentCount >= 3 ? ZinGetArgument(2) : nullptr;
    return ClipAnswer(ZinDuplicateClip(clip, depth, name.CStr(), init));
}

ZinValue* ZinNativeNextFrame(ZinValue* self, int32_t) {
    FrameStep(self, 1);
    return gZinUndefined;
}

ZinValue* ZinNativePrevFrame(ZinValue* self, int32_t) {
    FrameStep(self, -1);
    return gZinUndefined;
}

ZinValue* ZinNativeLoadMovie(ZinValue* self, int32_t argumentCount) {
    ZinInstance* clip = ZinAsClip(self);
    ZinString name;
    if (!clip || argumentCount < 1 || !ZinMovieNameFromUrl(TextOf(ZinGetArgument(0)), &name)) return gZinUndefined;
    ZinString path;
    clip->GetDotPath(path);
    // The loader is given the clip's path as text, not the clip itself.
    ZinLoadMovieIntoTarget(ZinPlayerMovieLoader(), name.CStr(), path.CStr(), nullptr);
    return gZinUndefined;
}

ZinValue* ZinNativeUnloadMovie(ZinValue* self, int32_t) {
    ZinInstance* clip = ZinAsClip(self);
    if (!clip) return gZinUndefined;
    ZinString path;
    clip->GetDotPath(path);
    // Unloading is a load with an empty movie name onto the same path.
    ZinLoadMovieIntoTarget(ZinPlayerMovieLoader(), "", path.CStr(), nullptr);
    return gZinUndefined;
}

// The clip is only checked, not used: the target is the level in argument 1. The level is tested
// before its name is built, so the longest text, "_level31", fits the buffer easily.
ZinValue* ZinNativeLoadMovieNum(ZinValue* self, int32_t argumentCount) {
    if (!ZinAsClip(self) || argumentCount < 2) return gZinUndefined;
    const int32_t level = ZinToInteger(ZinGetArgument(1));
    ZinString name;
    if (level < 0 || level > kLastLevel || !ZinMovieNameFromUrl(TextOf(ZinGetArgument(0)), &name)) return gZinUndefined;
    char target[16];
    std::snprintf(target, sizeof(target), "_level%d", int(level));
    ZinLoadMovie(name.CStr(), target);
    return gZinUndefined;
}

// Here the level is argument 0, since there is no URL before it.
ZinValue* ZinNativeUnloadMovieNum(ZinValue* self, int32_t argumentCount) {
    if (!ZinAsClip(self) || argumentCount < 1) return gZinUndefined;
    const int32_t level = ZinToInteger(ZinGetArgument(0));
    if (level < 0 || level > kLastLevel) return gZinUndefined;
    char target[16];
    std::snprintf(target, sizeof(target), "_level%d", int(level));
    ZinLoadMovie("", target);
    return gZinUndefined;
}

// The pairs are written onto the clip itself. The URL is passed on whole, without the ".swf" rule
// of the movie loads.
ZinValue* ZinNativeLoadVariables(ZinValue* self, int32_t argumentCount) {
    ZinInstance* clip = ZinAsClip(self);
    if (!clip || argumentCount < 1) return gZinUndefined;
    const ZinString url = TextOf(ZinGetArgument(0));
    ZinLoadUrlVariables(clip, url.CStr());
    return gZinUndefined;
}

ZinValue* ZinNativeRemoveMovieClip(ZinValue* self, int32_t) {
    ZinInstance* clip = ZinAsClip(self);
    // A level root has no list to leave: it stays.
    if (!clip || !clip->mParent || !clip->mParent->mData) return gZinUndefined;
    if (ZinInstance** list = clip->mParent->mData->ChildList()) ZinDisplayList::RemoveChild(list, clip);
    return gZinUndefined;
}

namespace {

// A child named by argument 0 placed at `depth`, replacing whatever stands there.
ZinInstance* PlaceNamedChild(ZinInstance* clip, int32_t depth, const ZinCharacter& character) {
    // Reads mData and its child list without a test, so callers must pass a clip that ParentClip
    // accepted and have argument 0 present.
    const ZinString name = TextOf(ZinGetArgument(0));
    ZinPlacement r;
    r.list = clip->mData->ChildList();
    r.depth = depth;
    r.character = character;
    // The placement keeps a bare pointer into the local string, so the string has to outlive the
    // PlaceObject call.
    r.name = name.CStr();
    r.parent = clip;
    r.replace = true;
    return ZinDisplayList::PlaceObject(r);
}

}  // namespace

// Needs exactly two arguments, name and depth, and returns the new clip.
ZinValue* ZinNativeCreateEmptyMovieClip(ZinValue* self, int32_t argumentCount) {
    ZinInstance* clip = ParentClip(self);
    int32_t depth = 0;
    if (!clip || argumentCount != 2 || !clip->Record() || !ZinScriptDepth(ZinGetArgument(1), &depth)) return gZinUndefined;
    const ZinCharacter character = ZinEmptyClipCharacter();
    if (!character.IsSet()) return gZinUndefined;
    ZinInstance* made = PlaceNamedChild(clip, depth, character);
    if (!made || !made->Record()) return gZinUndefined;
    // Marks the clip as having no movie of its own, which sends a later attach on it to its
    // parent's exports.
    made->Record()->mFlags |= ZinInstFlags::kEmptyClip;
    return made;
}

// Needs all six arguments: name, depth, x, y, width and height. The result is undefined even on
// success, so a script reaches the field by its name.
ZinValue* ZinNativeCreateTextField(ZinValue* self, int32_t argumentCount) {
    ZinInstance* clip = ParentClip(self);
    int32_t depth = 0;
    if (!clip || argumentCount != 6 || !ZinScriptDepth(ZinGetArgument(1), &depth)) return gZinUndefined;
    const ZinCharacter character = ZinDefaultEditTextCharacter();
    if (!character.IsSet()) return gZinUndefined;
    ZinInstance* field = PlaceNamedChild(clip, depth, character);
    // The kind must be checked before the cast to the edit-text record below.
    if (!field || field->Kind() != kZinInstEditText || !field->Record()) return gZinUndefined;
    auto* record = static_cast<ZinEditTextInst*>(field->Record());
    record->mFlags |= ZinInstFlags::kEmptyClip;
    record->SetVisible(true);
    record->Relayout();
    // With the box's left edge at -2, a requested x of 10 puts the field at 12 and its visible
    // edge back at 10.
    field->SetProperty(0, ZinToNumber(ZinGetArgument(2)) + 2.0f, true);
    field->SetProperty(1, ZinToNumber(ZinGetArgument(3)) + 2.0f, true);
    // Size is measured from the box's own corner: from xMin -2, a width of 100 gives xMax 98.
    record->mRect.xMax = record->mRect.xMin + ZinToNumber(ZinGetArgument(4));
    record->mRect.yMax = record->mRect.yMin + ZinToNumber(ZinGetArgument(5));
    // The field joins the listener sets only when there is a current target and edit-text input is
    // on.
    if (ZinAnimationTarget* target = ZinCurrentTarget(); target && gZinEditTextInput) {
        target->mMouseListenerSet.AddOnce(field);
        target->mInputSet.AddOnce(field);
    }
    return gZinUndefined;
}

// The argument may be a clip, a sibling's name or a depth. The first two need a sibling to trade
// with; a depth also works when nobody stands there.
ZinValue* ZinNativeSwapDepths(ZinValue* self, int32_t argumentCount) {
    ZinInstance* clip = ZinAsClip(self);
    if (argumentCount != 1 || !clip || !clip->Record() || !clip->mParent || !clip->mParent->mData) return gZinUndefined;
    ZinInstance** list = clip->mParent->mData->ChildList();
    if (!list) return gZinUndefined;
    ZinValue* argument = ZinGetArgument(0);
    ZinInstance* other = nullptr;
    const bool isNumber = argument->IsLiveType(kZinTypeInteger) || argument->IsLiveType(kZinTypeFloat);
    int32_t depth = 0;
    if (ZinInstance* named = ZinAsClip(argument)) {
        other = named;
    } else if (const ZinString* text = argument->IsString() ? ZinStringOf(argument) : nullptr) {
        // The live sibling of that name.
        for (ZinInstance* c = *list; c && !other; c = c->mNext) {
            if (c->IsLive() && SameName(c->mName.CStr(), text->CStr())) other = c;
        }
    } else if (isNumber) {
        // Compared after the shift, as the record holds stored depths: script depth 5 is looked up
        // as 16389. Moving to its own depth changes nothing.
        if (!ZinScriptDepth(argument, &depth) || depth == clip->Record()->mDepth) return gZinUndefined;
        ZinInstance* predecessor = nullptr;
        other = ZinDisplayList::Find(list, depth, nullptr, &predecessor);
    }
    // Only a sibling in the same list can trade places.
    if (other && other != clip && other->IsLive() && other->mParent == clip->mParent) {
        ZinDisplayList::SwapDepths(list, clip, other);
    } else if (!other && isNumber) {
        // Reached only for a number at whose depth nothing was found; an unknown name leaves the
        // clip where it is.
        ZinDisplayList::MoveToDepth(list, depth, clip);
    }
    return gZinUndefined;
}

ZinValue* ZinNativeGetBounds(ZinValue* self, int32_t argumentCount) {
    ZinInstance* clip = ZinAsClip(self);
    if (!clip || argumentCount >= 2) return gZinUndefined;
    // Without an argument the bounds are given in the clip's own space.
    ZinInstance* space = clip;
    if (argumentCount == 1) {
        ZinValue* argument = ZinGetArgumentAsTarget(0);
        if (!argument->IsLive()) return gZinUndefined;
        space = ZinAsClip(argument);
    }
    ZinRect bounds;
    clip->GetWorldBounds(&bounds);
    ZinMatrix2x3 world, inverse;
    // The bounds are in world space, so the target's world matrix is inverted to bring them over:
    // for a target shifted by 100, a world xMin of 130 becomes 30.
    if (space) ZinConcatAncestorMatrices(space, &world);
    // A matrix without an inverse, such as one scaled to zero, has no space to measure in, so
    // there is no answer.
    if (!ZinMatrix2x3::Invert(&inverse, world)) return gZinUndefined;
    ZinRect result = ZinRect::Empty();
    if (!bounds.IsEmpty()) ZinRect::UnionTransformed(bounds, &inverse, &result);
    ZinScriptObject* object = ZinCreateObject(8);
    if (!object) return gZinUndefined;
    object->mTable.Set(ZinString("xMax"), ZinFloatAnswer(result.xMax));
    object->mTable.Set(ZinString("xMin"), ZinFloatAnswer(result.xMin));
    object->mTable.Set(ZinString("yMax"), ZinFloatAnswer(result.yMax));
    object->mTable.Set(ZinString("yMin"), ZinFloatAnswer(result.yMin));
    return object;
}

ZinValue* ZinNativeLocalToGlobal(ZinValue* self, int32_t argumentCount) {
    ZinInstance* clip = ZinAsClip(self);
    float x = 0, y = 0;
    ZinPropertyTable* point = clip ? PointArgument(argumentCount, &x, &y) : nullptr;
    if (!point) return gZinUndefined;
    // Runs from the clip outward: with the clip at 10 in a parent at 100, both unscaled, x = 5
    // becomes 15 and then 115. The result goes back into the caller's point.
    for (ZinInstance* c = clip; c; c = c->mParent) LocalMatrix(c).Apply(x, y, &x, &y);
    StorePoint(point, x, y);
    return gZinUndefined;
}

ZinValue* ZinNativeGlobalToLocal(ZinValue* self, int32_t argumentCount) {
    ZinInstance* clip = ZinAsClip(self);
    float x = 0, y = 0;
    ZinPropertyTable* point = clip ? PointArgument(argumentCount, &x, &y) : nullptr;
    if (!point) return gZinUndefined;
    // From the root down to the clip, however deep it is nested: each step walks up to its clip.
    int32_t depth = 0;
    for (ZinInstance* c = clip->mParent; c; c = c->mParent) ++depth;
    // The order must mirror ZinNativeLocalToGlobal: 115 loses the parent's 100 first and then the
    // clip's 10, giving 5. Level 0 is the clip itself, so it is included.
    for (int32_t level = depth; level >= 0; --level) {
        ZinInstance* c = clip;
        for (int32_t up = 0; up < level; ++up) c = c->mParent;
        ZinMatrix2x3 inverse;
        // A level whose matrix has no inverse is skipped and the point passes through it
        // unchanged, where ZinNativeGetBounds would give up.
        if (ZinMatrix2x3::Invert(&inverse, LocalMatrix(c))) inverse.Apply(x, y, &x, &y);
    }
    StorePoint(point, x, y);
    return gZinUndefined;
}

// The callback is read at call time, so one the host sets later takes effect.
ZinValue* ZinNativeGetBytesLoaded(ZinValue* self, int32_t) { return BytesFromHost(self, gZinHostCallbacks.BytesLoaded); }

ZinValue* ZinNativeGetBytesTotal(ZinValue* self, int32_t) { return BytesFromHost(self, gZinHostCallbacks.BytesTotal); }
