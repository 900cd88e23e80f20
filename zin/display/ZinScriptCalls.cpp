/*
 * Runs script functions and bytecode blocks from native code, and gives scripts native array
 * searches. A call pushes its arguments on the shared gZinExecContext stack, runs inside a
 * ZinRunBracket that opens a new register frame, reads the result from the top and pops back to
 * the depth noted beforehand. Loader events, listener broadcasts and the sort callback go through
 * this path, while clip calls and movie blocks use the bracket directly. The init and frame action
 * code walks control records by offset in the movie's data and writes marks there for init blocks
 * already started.
 */
#include "zin/display/ZinScriptCalls.h"

#include <cmath>
#include <cstdarg>
#include <cstring>

#include "zin/display/ZinAnimationTarget.h"
#include "zin/display/ZinInstance.h"
#include "zin/display/ZinMovieHandle.h"
#include "zin/vm/ZinArray.h"
#include "zin/vm/ZinConvert.h"
#include "zin/vm/ZinExecContext.h"
#include "zin/vm/ZinExtensionObject.h"
#include "zin/vm/ZinFunction.h"
#include "zin/vm/ZinGlobals.h"
#include "zin/vm/ZinRuntimeLock.h"
#include "zin/vm/ZinToString.h"
#include "zin/vm/ZinVariables.h"

// ZinSortCompareWithFunction reads this at each comparison, so it must stay valid until the sort
// ends. While it is null, any two values compare as equal.
ZinValue* gZinSortFunction = nullptr;
// The object the sort function is called on; null makes the call use gZinUndefined instead.
ZinValue* gZinSortThis = nullptr;

namespace {

// Size of the argument array in ZinCallNamedFunctionV, so a larger count has to be refused before
// the variadic list is read.
constexpr int32_t kMaxArguments = 32;
// Indexed by event number. ZinSendLoaderEvent accepts 1 to 3, so entry 0 is not sent from there.
const char* const kLoaderEvents[4] = {"onLoadStart", "onLoadComplete", "onLoadInit", "onLoadError"};

// The call with its arguments on the stack (argument 0 on top); the result stays on top.
void CallOnStack(ZinValue* self, ZinValue* function, int32_t count) {
    ZinRunBracket bracket;
    const int32_t savedBase = gZinExecContext.mBlockBase;
    // The block base marks where this call's part of the stack begins: with 5 values on the stack
    // and 2 arguments it becomes 3. The old base is put back afterwards so that an enclosing block
    // finds its own values again.
    gZinExecContext.mBlockBase = gZinExecContext.mStack.mCount - count;
    if (gZinExecContext.mBlockBase < 0) gZinExecContext.mBlockBase = 0;
    gZinExecContext.CallFunction(self, function, count, nullptr, nullptr, false);
    gZinExecContext.mBlockBase = savedBase;
}

}  // namespace

// Looks up a function by name from the target, or from level 0 when target is null, and writes its
// result as text to buffer. The buffer is emptied first, so an early return or a call without a
// result leaves an empty string. This function does not take the runtime lock itself, unlike the
// variadic form.
void ZinCallNamedFunction(const char* name, char* buffer, size_t capacity, ZinValue* target, int32_t count,
                          ZinValue* const* arguments) {
    if (buffer && capacity) buffer[0] = '\0';
    if (!target) target = ZinGetLevel(0);
    if (!target || count < 0) return;
    const int32_t depth = gZinExecContext.mStack.mCount;
    // Pushed last to first, so that argument 0 ends on top as CallOnStack expects. Null entries
    // become undefined, which keeps the later arguments in their positions.
    for (int32_t i = count - 1; i >= 0; --i) gZinExecContext.Push(arguments[i] ? arguments[i] : gZinUndefined);
    ZinValue* function = ZinVariables::Get(&gZinExecContext, target, nullptr, ZinString(name ? name : ""), true, true,
                                           false);
    // The script may delete or overwrite the function or its target while it runs; these
    // references keep both alive until the call is over.
    function->AddRef();
    target->AddRef();
    CallOnStack(target, function, gZinExecContext.mStack.mCount - depth);
    // Anything above the starting depth is the result. It is converted before the pop, because the
    // pop may drop the last reference to it, and the stack ends at the depth it had on entry.
    if (gZinExecContext.mStack.mCount > depth) {
        if (buffer) ZinConvertText::ToCString(gZinExecContext.Peek(0), buffer, capacity);
        gZinExecContext.PopN(gZinExecContext.mStack.mCount - depth);
    }
    target->Release();
    function->Release();
}

// Takes the runtime lock for the whole call. Each extra argument must be passed as a ZinValue
// pointer, since the list is read as that type without any check.
void ZinCallNamedFunctionV(const char* name, char* buffer, size_t capacity, ZinValue* target, int32_t count, ...) {
    ZinLockGuard lock;
    if (buffer && capacity) buffer[0] = '\0';
    if (count < 0 || count > kMaxArguments) return;
    ZinValue* arguments[kMaxArguments];
    va_list list;
    va_start(list, count);
    for (int32_t i = 0; i < count; ++i) arguments[i] = va_arg(list, ZinValue*);
    va_end(list);
    ZinCallNamedFunction(name, buffer, capacity, target, count, arguments);
}

// Calls the method on each listener with the same values. The slots can have holes, so the loop
// counts the listeners it meets: with 2 listeners in slots 1 and 5 of 8, it stops after slot 5.
// The expected number is taken once, before a handler can change the set.
void ZinBroadcastToListeners(ZinListenerSet* listeners, const char* method, int32_t count, ZinValue* const* values) {
    if (!listeners || count < 0 || count > kMaxArguments) return;
    const uint32_t expected = listeners->mCount;
    for (uint32_t i = 0, called = 0; i < listeners->mCapacity && called < expected; ++i) {
        ZinValue* listener = listeners->mItems[i];
        if (!listener) continue;
        ++called;
        // A handler may remove its own listener from the set, so the reference keeps the object
        // alive until its call returns.
        listener->AddRef();
        ZinCallNamedFunction(method, nullptr, 0, listener, count, values);
        listener->Release();
    }
}

// Pending entries are strings of the form name*path. The event goes out once for each entry whose
// name part equals movieName, with the path as first argument.
void ZinSendLoaderEvent(ZinMovieClipLoader* loader, const char* movieName, int32_t event) {
    if (!loader || !movieName || event < 1 || event > 3) return;
    const size_t n = std::strlen(movieName);
    ZinListenerSet& pending = loader->mPending;
    for (uint32_t i = 0; i < pending.mCapacity; ++i) {
        ZinValue* entry = pending.mItems[i];
        const ZinString* text = ZinStringOf(entry);
        // The length test comes first so that index n lies inside the text. With movieName
        // "a.swf", n is 5, so "a.swf*clip" matches with path "clip", while "a.swf2*clip" fails
        // because character 5 is not a star.
        if (!text || text->Length() <= n || text->CStr()[n] != '*' || std::strncmp(text->CStr(), movieName, n) != 0) {
            continue;
        }
        ZinValue* path = ZinCreateString(text->CStr() + n + 1);
        ZinValue* values[2] = {path, ZinCreateString(movieName)};
        path->AddRef();
        values[1]->AddRef();
        // Removing the entry below may drop the set's reference, so one is held here until the
        // broadcast is done.
        entry->AddRef();
        // Events 2 and 3 end a load. The entry leaves the set before the handlers run, so a
        // handler that starts the same load again does not meet the old entry.
        if (event >= 2) pending.Remove(entry);
        // Only event 3, the error, passes the movie name as a second argument; events 1 and 2 send
        // just the path.
        ZinBroadcastToListeners(&loader->mListeners, kLoaderEvents[event], event == 3 ? 2 : 1, values);
        entry->Release();
        values[1]->Release();
        path->Release();
    }
}

void ZinSendMovieHandleLoadEvent(ZinMovieHandle* handle, int32_t event) {
    ZinValue* listener = handle ? handle->mLoaderListener : nullptr;
    if (!listener) return;
    if (listener->IsLiveType(kZinTypeMovieClipLoader)) {
        ZinSendLoaderEvent(static_cast<ZinMovieClipLoader*>(listener), handle->mName.CStr(), event);
    }
    // Events 2 and 3 are final, so the handle gives up its reference to the listener, whatever the
    // listener's type. The field is cleared before the release so that it does not point to a
    // freed object.
    if (event == 2 || event == 3) {
        handle->mLoaderListener = nullptr;
        listener->Release();
    }
}

// Publishes a native object under its class name. For "a.b.C" it walks or creates the objects a
// and b below the global object and stores the extension as C in b. A name without a dot, or a
// path that cannot be walked, goes into the global extension table under the full name.
void ZinRegisterExtensionObject(ZinExtensionObject* object) {
    ZinLockGuard lock;
    if (!object || !gZinGlobalObject || !gZinGlobalExtension) return;
    object->RegisterNatives();
    const char* name = object->ClassName();
    const char* dot = std::strrchr(name, '.');
    ZinValue* package = gZinGlobalObject;
    bool walked = dot != nullptr;
    // Handles one package part per pass and stops once part has moved past the last dot, so the
    // class name itself is not treated as a package. A missing part is created; an existing value
    // that is not a plain Object ends the walk.
    for (const char* part = name; walked && part < dot;) {
        const char* end = std::strchr(part, '.');
        ZinString key;
        key.AssignBytes(part, size_t(end - part));
        ZinPropertyTable* table = package->GetPropertyTable();
        ZinValue* next = table ? table->Get(key) : nullptr;
        if (!next) {
            next = ZinCreateObject(8);
            if (!next || !table->Set(key, next)) walked = false;
        } else if (!next->IsLiveType(kZinTypeObject)) {
            walked = false;
        }
        package = next;
        part = end + 1;
    }
    if (walked && package && package->GetPropertyTable()) {
        package->GetPropertyTable()->Set(ZinString(dot + 1), object);
        return;
    }
    gZinGlobalExtension->mTable.Set(ZinString(name), object);
}

int32_t ZinSortCompareWithFunction(ZinValue* x, ZinValue* y) {
    if (!gZinSortFunction) return 0;
    const int32_t depth = gZinExecContext.mStack.mCount;
    // y goes first so that x lies on top and becomes argument 0.
    gZinExecContext.Push(y);
    gZinExecContext.Push(x);
    CallOnStack(gZinSortThis ? gZinSortThis : gZinUndefined, gZinSortFunction, 2);
    int32_t result = 0;
    // A call that leaves no result counts as equal, because result keeps its 0.
    if (gZinExecContext.mStack.mCount > depth) {
        result = ZinToInteger(gZinExecContext.Peek(0));
        gZinExecContext.PopN(gZinExecContext.mStack.mCount - depth);
    }
    return result;
}

// Compares two records by one field, as strings. For two arrays the member text is read as a
// decimal index, so "2" selects element 2 and text without leading digits selects element 0. Mixed
// types, or objects where either lacks the member, compare as equal.
int32_t ZinSortOnCompare(ZinValue* a, ZinValue* b, const char* member) {
    ZinValue* x = nullptr;
    ZinValue* y = nullptr;
    if (a && b && a->IsLiveType(kZinTypeArray) && b->IsLiveType(kZinTypeArray)) {
        const int32_t index = int32_t(std::strtol(member, nullptr, 10));
        x = static_cast<ZinArray*>(a)->GetElement(index);
        y = static_cast<ZinArray*>(b)->GetElement(index);
    } else if (a && b && a->IsLiveType(kZinTypeObject) && b->IsLiveType(kZinTypeObject)) {
        x = a->GetPropertyTable()->Get(ZinString(member));
        y = b->GetPropertyTable()->Get(ZinString(member));
        if (!x || !y) return 0;
    } else {
        return 0;
    }
    return ZinCompareValuesAsStrings(&x, &y);
}

namespace {

bool IsNumber(ZinValue* v) { return v->IsLiveType(kZinTypeInteger) || v->IsLiveType(kZinTypeFloat); }

// Tests one element, or its named member, against the wanted value. Types are not converted to
// each other, so the number 1 does not match the string "1". The text parameter is v already
// converted, which saves converting it again for each element.
bool Matches(ZinValue* e, ZinValue* v, const ZinString& text, const ZinString* member) {
    if (!e) return false;
    if (member) {
        // Only plain Objects: arrays and clips are skipped even when they have the member.
        if (!e->IsLiveType(kZinTypeObject) || !e->GetPropertyTable()) return false;
        e = e->GetPropertyTable()->Get(*member);
        if (!e) return false;
    }
    if (e == v) return true;
    if (e->IsLiveType(kZinTypeBoolean) && v->IsLiveType(kZinTypeBoolean)) {
        return static_cast<ZinBooleanValue*>(e)->mValue == static_cast<ZinBooleanValue*>(v)->mValue;
    }
    // Numbers match within a tolerance: 1 and 1.0005 are equal here, 1 and 1.002 are not.
    if (IsNumber(e) && IsNumber(v)) return std::fabs(ZinToNumber(e) - ZinToNumber(v)) <= 0.001f;
    if (e->IsLiveType(kZinTypeString) && v->IsLiveType(kZinTypeString)) {
        return std::strcmp(ZinStringOf(e)->CStr(), text.CStr()) == 0;
    }
    return false;
}

}  // namespace

// Returns the index of the first match going forward or backward from start, or -1. The start
// element itself is tested.
int32_t ZinArrayFind(ZinValue* arrayValue, int32_t start, ZinValue* value, ZinValue* memberValue, bool backward) {
    if (!arrayValue || !arrayValue->IsLiveType(kZinTypeArray)) return -1;
    auto* array = static_cast<ZinArray*>(arrayValue);
    const int32_t length = array->Length();
    // Must come before the clamping, which would turn start into -1 for an empty array.
    if (length == 0) return -1;
    if (start < 0) start = 0;
    // A start past the end is moved to the last element, so start 10 in an array of 4 still tests
    // element 3. Callers that step through matches must therefore check the end themselves.
    if (start >= length) start = length - 1;
    ZinString text, memberText;
    ZinConvertText::ToString(value, text);
    const ZinString* member = nullptr;
    if (memberValue && memberValue->IsLive()) {
        ZinConvertText::ToString(memberValue, memberText);
        member = &memberText;
    }
    if (!backward) {
        for (int32_t i = start; i < length; ++i) {
            if (Matches(array->GetElement(i), value, text, member)) return i;
        }
    } else {
        for (int32_t i = start; i >= 0; --i) {
            if (Matches(array->GetElement(i), value, text, member)) return i;
        }
    }
    return -1;
}

namespace {

// The search natives' arguments: false when they cannot search.
bool SearchArguments(int32_t argumentCount, int32_t* start, ZinValue** member) {
    // The order is array, start index, value and an optional member name. On failure the outputs
    // keep what the caller put in them.
    if (argumentCount < 3 || argumentCount > 4) return false;
    ZinValue* array = ZinGetArgument(0);
    ZinValue* index = ZinGetArgument(1);
    if (!array->IsLiveType(kZinTypeArray) || !IsNumber(index)) return false;
    *start = ZinToInteger(index);
    *member = argumentCount == 4 ? ZinGetArgument(3) : nullptr;
    return true;
}

ZinValue* Search(int32_t argumentCount, bool backward) {
    int32_t start = 0;
    ZinValue* member = nullptr;
    if (!SearchArguments(argumentCount, &start, &member)) return ZinIntegerAnswer(-1);
    return ZinIntegerAnswer(ZinArrayFind(ZinGetArgument(0), start, ZinGetArgument(2), member, backward));
}

}  // namespace

ZinValue* ZinNativeSearchArray(ZinValue*, int32_t argumentCount) { return Search(argumentCount, false); }
ZinValue* ZinNativeReverseSearchArray(ZinValue*, int32_t argumentCount) { return Search(argumentCount, true); }

// Counts matches from the start index onward by searching again after each hit; arguments it
// cannot use give 0.
ZinValue* ZinNativeCountArray(ZinValue*, int32_t argumentCount) {
    int32_t start = 0;
    ZinValue* member = nullptr;
    if (!SearchArguments(argumentCount, &start, &member)) return ZinIntegerAnswer(0);
    int32_t count = 0;
    ZinValue* array = ZinGetArgument(0);
    const int32_t length = static_cast<ZinArray*>(array)->Length();
    // For 7 in [7, 3, 7] the hits are 0 and 2, then 3 is not below the length and the loop ends.
    // Without that check ZinArrayFind would clamp 3 back to 2 and find the last element again
    // without end.
    for (int32_t at = ZinArrayFind(array, start, ZinGetArgument(2), member, false); at >= 0 && at + 1 <= length;
         at = at + 1 < length ? ZinArrayFind(array, at + 1, ZinGetArgument(2), member, false) : -1) {
        ++count;
    }
    return ZinIntegerAnswer(count);
}

// ---- runs the runtime starts ----

void ZinExecContext::EndCall(ZinValue** savedBase) {
    // A value still thrown when a run ends stops here: it is taken out of the context and
    // released, so the next run does not start with it pending.
    if (ZinValue* thrown = mThrown) {
        mThrown = nullptr;
        char text[256];
        ZinConvertText::ToCString(thrown, text, sizeof(text));
        thrown->Release();
    }
    ZinRegisters::PopFrame(savedBase);
}

// Moves the register base past the registers in use, so a nested run cannot overwrite its
// caller's. With 4 in use, the new frame starts 4 slots further on with none used. The old base is
// kept for the destructor, so brackets must end in reverse order, as scoped objects do.
ZinRunBracket::ZinRunBracket() : mBase(gZinRegisters.mBase) {
    if (gZinRegisters.mBase) gZinRegisters.mBase += gZinRegisters.mUsed;
    gZinRegisters.mUsed = 0;
}

ZinRunBracket::~ZinRunBracket() { gZinExecContext.EndCall(mBase); }

// Executes the block at an offset from the start of the movie's record; offset 0 means there is
// none. Values the block leaves on the stack are discarded.
void ZinRunMovieBlock(ZinMovie* movie, uint32_t offset, ZinInstance* clip) {
    if (!movie || !offset) return;
    ZinRunBracket bracket;
    const int32_t depth = gZinExecContext.mStack.mCount;
    gZinExecContext.Execute(movie->Record() + offset, clip, -1, nullptr, movie->Record(), movie->Constants(),
                            movie->ConstantCount());
    if (gZinExecContext.mStack.mCount > depth) gZinExecContext.PopN(gZinExecContext.mStack.mCount - depth);
}

// Calls the function without arguments and drops its result. The inner scope closes the bracket
// before the references are released, so both objects outlive the whole run.
void ZinCallOnClip(ZinInstance* clip, ZinValue* function) {
    clip->AddRef();
    function->AddRef();
    {
        ZinRunBracket bracket;
        const int32_t depth = gZinExecContext.mStack.mCount;
        gZinExecContext.CallFunction(clip, function, 0, nullptr, nullptr, false);
        if (gZinExecContext.mStack.mCount > depth) gZinExecContext.PopN(gZinExecContext.mStack.mCount - depth);
    }
    function->Release();
    clip->Release();
}

namespace {

void RunBlock(ZinMovie* movie, uint32_t offset, ZinInstance* clip) { ZinRunMovieBlock(movie, offset, clip); }

// Calls f(control offset) for every control record of every frame of the character.
template <class F>
void ForEachControl(ZinMovie* movie, uint32_t characterOffset, F f) {
    // Word 16 of a character holds its frame count and word 20 the offset of its frame list. Each
    // list entry takes 8 bytes, a control count and then the offset of a table of control offsets,
    // so frame 2 has its count at list + 16.
    const uint32_t frames = movie->Word(characterOffset + 16), list = movie->Word(characterOffset + 20);
    for (uint32_t k = 0; k < frames; ++k) {
        const uint32_t count = movie->Word(list + 8 * k), controls = movie->Word(list + 8 * k + 4);
        for (uint32_t i = 0; i < count; ++i) f(movie->Word(controls + 4 * i));
    }
}

// The init action of a character id: package inits first, then its block, then the id negated.
void RunInitAction(ZinMovie* movie, ZinInstance* clip, int32_t id) {
    // ForEachControl cannot be stopped early, so a nonzero offset serves as the sign that the
    // first match is already taken.
    uint32_t found = 0;
    ForEachControl(movie, movie->RootOffset(), [&](uint32_t control) {
        if (!found && movie->ControlKind(control) == kZinControlInitAction && int32_t(movie->ControlWord(control, 4)) == id) {
            found = control;
        }
    });
    if (!found) return;
    // Package exports first, each once.
    const uint32_t exports = movie->Word(movie->RootOffset() + 56), array = movie->Word(movie->RootOffset() + 60);
    for (uint32_t k = 0; k < exports; ++k) {
        const int32_t exportId = int32_t(movie->Word(array + 8 * k + 4));
        // A negative id is the mark this function leaves on a package export, so meeting one ends
        // the scan. That also holds while a package block is still running and asks for another
        // init action.
        if (exportId < 0) break;
        if (!std::strstr(movie->Text(movie->Word(array + 8 * k)), "__Packages.")) continue;
        // Marked before its block runs, so a nested request does not start the packages again. The
        // mark is in the movie's data and therefore also applies to later clips using that movie.
        movie->WriteWord(array + 8 * k + 4, uint32_t(-exportId));
        uint32_t package = 0;
        ForEachControl(movie, movie->RootOffset(), [&](uint32_t control) {
            if (!package && movie->ControlKind(control) == kZinControlInitAction &&
                int32_t(movie->ControlWord(control, 4)) == exportId) {
                package = control;
            }
        });
        // When the requested action is itself a package, it is left for the end of the function,
        // after the other packages have run.
        if (package && package != found) {
            movie->WriteControlWord(package, 4, uint32_t(-exportId));
            RunBlock(movie, movie->ControlWord(package, 8), clip);
        }
    }
    if (int32_t(movie->ControlWord(found, 4)) != id) return;  // ran as a package
    // The id is negated before the block runs: 7 becomes -7, and a nested or later search for 7
    // finds nothing, which keeps the block from running twice.
    movie->WriteControlWord(found, 4, uint32_t(-id));
    RunBlock(movie, movie->ControlWord(found, 8), clip);
}

}  // namespace

// Runs the action blocks of one frame, counted from 0, in the order of its control records. Other
// kinds of clip and frames out of range are ignored.
void ZinRunFrameActions(ZinInstance* clip, int32_t frame) {
    ZinCharacterInst* record = clip ? clip->Record() : nullptr;
    const uint32_t kind = record ? record->mCharacter.Kind() : 0;
    if (kind != kZinCharSprite && kind != kZinCharMovie) return;
    ZinMovie* movie = record->mCharacter.mMovie;
    const uint32_t character = record->mCharacter.Offset();
    if (frame < 0 || uint32_t(frame) >= movie->Word(character + 16)) return;
    const uint32_t list = movie->Word(character + 20);
    const uint32_t count = movie->Word(list + 8 * uint32_t(frame)), controls = movie->Word(list + 8 * uint32_t(frame) + 4);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t control = movie->Word(controls + 4 * i);
        if (movie->ControlKind(control) == kZinControlAction) RunBlock(movie, movie->ControlWord(control, 4), clip);
    }
}

// Finds the clip that the focused button's parent names for a direction, through a property
// holding a clip, a path or a function. The result goes to out, which is null if there is none and
// carries no added reference. The return value is 1 only when a function ran without returning a
// clip, which lets the caller tell that from finding no neighbour.
int ZinFindFocusNeighbour(int32_t direction, bool skip, ZinInstance** out) {
    *out = nullptr;
    ZinAnimationTarget* target = ZinCurrentTarget();
    ZinInstance* focus = target ? target->mFocusButton : nullptr;
    if (!focus || skip || !focus->mParent) return 0;
    const char* name = direction == 1 ? "_left" : direction == 2 ? "_right" : direction == 14 ? "_up" : direction == 15 ? "_down" : nullptr;
    if (!name) return 0;
    ZinInstance* parent = focus->mParent;
    ZinPropertyTable* table = parent->GetPropertyTable();
    ZinValue* v = table ? table->Get(ZinString(name)) : nullptr;
    if (!v) return 0;
    auto timelineKind = [](ZinInstance* c) { return c->Kind() == kZinInstSprite || c->Kind() == kZinInstMovie; };
    if (const ZinString* path = ZinStringOf(v)) {
        ZinValue* reached = nullptr;
        ZinString rest;
        ZinSplitPath(parent, nullptr, *path, &reached, &rest);
        ZinInstance* clip = ZinAsClip(reached);
        // A reached clip that is neither sprite nor movie cannot serve as scope for the remaining
        // name, so it is resolved from the parent instead. Otherwise the clip's own member is
        // tried before general name resolution.
        if (!rest.IsEmpty() && clip && !timelineKind(clip)) {
            clip = ZinAsClip(ZinResolveName(parent, rest, nullptr, false));
        } else if (!rest.IsEmpty() && clip) {
            ZinValue* member = clip->GetPropertyTable() ? clip->GetPropertyTable()->Get(rest) : nullptr;
            clip = member ? ZinAsClip(member) : ZinAsClip(ZinResolveName(clip, rest, nullptr, false));
            // The path may lead to something other than a clip; passing it on lets a function
            // found this way be called below.
            if (member && !clip) v = member;
        }
        if (clip) v = clip;
    }
    if (ZinIsScriptFunction(v)) {
        ZinRunBracket bracket;
        const int32_t depth = gZinExecContext.mStack.mCount;
        gZinExecContext.CallFunction(parent, v, 0, nullptr, nullptr, false);
        ZinValue* result = gZinExecContext.mStack.mCount > depth ? gZinExecContext.Peek(0) : gZinUndefined;
        ZinInstance* clip = ZinAsClip(result);
        // Popping the result may drop a reference to the clip, so one is held across the pop.
        if (clip) clip->AddRef();
        if (gZinExecContext.mStack.mCount > depth) gZinExecContext.PopN(gZinExecContext.mStack.mCount - depth);
        if (!clip) return 1;
        v = clip;
        clip->Release();  // still held by the display list
    }
    ZinInstance* clip = ZinAsClip(v);
    if (!clip) return 0;
    const uint32_t kind = clip->Kind();
    if (kind != kZinInstButton && kind != kZinInstSprite && kind != kZinInstMovie) return 0;
    // With an input mask set, the neighbour must be the mask itself or lie somewhere below it, so
    // the walk starts at the clip and goes up through its parents.
    if (target->mInputMask) {
        bool inside = false;
        for (ZinInstance* c = clip; c && !inside; c = c->mParent) inside = c == target->mInputMask;
        if (!inside) return 0;
    }
    *out = clip;
    return 0;
}

// Runs the init actions a character needs: first those of the characters its frames place
// directly, then its own, so the parts are set up before the whole. Repeated placements are
// harmless to the order, since a started action is marked by RunInitAction.
void ZinRunInitActions(ZinMovie* movie, ZinInstance* clip, int32_t characterIndex) {
    if (!movie || characterIndex < 0 || uint32_t(characterIndex) >= movie->CharacterCount()) return;
    const uint32_t offset = movie->CharacterOffset(uint32_t(characterIndex));
    const uint32_t kind = offset ? movie->Word(offset) : 0;
    if (kind == kZinCharSprite || kind == kZinCharMovie) {
        ForEachControl(movie, offset, [&](uint32_t control) {
            const uint32_t controlKind = movie->ControlKind(control);
            if (controlKind != kZinControlPlace && controlKind != kZinControlPlace3) return;
            const int32_t placed = int32_t(movie->ControlWord(control, 12));
            // A placement without a positive character id names no character to initialise.
            if (placed > 0) RunInitAction(movie, clip, placed);
        });
    }
    RunInitAction(movie, clip, characterIndex);
}
