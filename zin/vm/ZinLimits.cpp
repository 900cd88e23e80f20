/*
 * Keeps one descriptor per fixed-size table and passes overflows to a single replaceable reporter.
 * ZinSetupLimitDescriptors fills the descriptors from gZinInitParms and has to run first, since
 * until then they are all zero and carry no message. ZinReportLimit then marks a descriptor and
 * hands it to whichever reporter gReporter points at.
 */
#include "zin/vm/ZinLimits.h"

#include "zin/vm/ZinRuntime.h"
#include "zin/vm/ZinValue.h"

ZinLimitDescriptor gZinLimitDescriptors[kZinLimitCount];

namespace {

// Indexed by ZinLimitId, so the order must follow that enum. Some entries are two adjacent
// literals that the compiler joins; a comma lost between entries would merge two messages, shift
// the later ones and leave a null at the end.
const char* const kMessages[kZinLimitCount] = {
    "Please increase ZinInitParmsT::iButtonSetSize, or reduce number of Button objects that receive input during a frame",
    "Please increase ZinInitParmsT::iInputSetSize, or reduce number of controller input events during a frame",
    "Please increase ZinInitParmsT::iListenerSetSize, or reduce number of key/mouse listeners",
    "Please increase ZinInitParmsT::iActionPoolSize",
    "Please increase ZinInitParmsT::iMaxIntervalFunctions, or reduce number of interval timers, otherwise setInterval "
    "will return 'undefined'",
    "Please increase ZinInitParmsT::iMaxButtonInstances, or reduce the number of new buttons created during a frame",
    "Please increase ZinInitParmsT::iMaxNewMovieClipsPerFrame, or reduce the number of new movieclips created during a "
    "frame",
    "Please increase ZinInitParmsT::iMaxQueuedInputs, or reduce number of controller input events during a frame",
    "Please increase ZinInitParmsT::iStackSize",
    "Please increase ZinInitParmsT::iCallStackDepth",
    "Please increase ZinInitParmsT::iRegArraySize",
    "Please increase ZinInitParmsT::iLookupArraySize",
    "Please increase ZinInitParmsT::iZombieVectorSize",
    "In ZinCharacter, please set a higher value for MAX_FREE_TEXTURES",
    "In ZinRenderableCustomControl, MAX_FREE_CUSTCTRLS has been exceeded, and either the render thread is blocked, or "
    "too many custom controls have been created",
    "In ZinAnimationTarget, please set a higher value for MAX_INTERVAL_FUNC_PARAMS",
};

ZinLimitReporter gSilentReporter;
// Never null, so ZinReportLimit calls through it without a test.
ZinLimitReporter* gReporter = &gSilentReporter;

}  // namespace

int ZinLimitReporter::Report(ZinLimitDescriptor* descriptor, void*, void*) { return descriptor->mFlag; }

// The reporter is kept by pointer and not owned, so it must stay alive until it is replaced.
ZinLimitReporter* ZinSetLimitReporter(ZinLimitReporter* reporter) {
    ZinLimitReporter* previous = gReporter;
    gReporter = reporter ? reporter : &gSilentReporter;
    return previous;
}

void ZinReportLimit(ZinLimitId id, void* storage, void* element) {
    ZinLimitDescriptor* descriptor = &gZinLimitDescriptors[id];
    descriptor->mUsed = kZinLimitExceeded;
    gReporter->Report(descriptor, storage, element);
}

void ZinSetupLimitDescriptors() {
    const ZinInitParmsT& p = gZinInitParms;
    // In ZinLimitId order; the last three are constants that no init parameter changes.
    const int32_t limits[kZinLimitCount] = {
        p.iButtonSetSize, p.iInputSetSize, p.iListenerSetSize, p.iActionPoolSize, p.iMaxIntervalFunctions,
        p.iMaxButtonInstances, p.iMaxNewMovieClipsPerFrame, p.iMaxQueuedInputs, p.iStackSize, p.iCallStackDepth,
        p.iRegArraySize, p.iLookupArraySize, p.iZombieVectorSize, 1024, 512, 6,
    };
    const int32_t pointer = int32_t(sizeof(void*));
    // Running this again rewrites every descriptor, which also puts an exceeded mUsed back to 0.
    for (int32_t id = 0; id < kZinLimitCount; ++id) {
        gZinLimitDescriptors[id] = {id, limits[id], 0, pointer, 1, kMessages[id]};
    }
}
