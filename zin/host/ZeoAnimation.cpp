/*
 * Eases clip properties between start and end values that scripts pass in a params object.
 * RegisterAnimation builds an animation, writes its start values, drops an older one of the same
 * clip and type, and appends it to the global list. A DoAnimationLoop call then steps the list in
 * order: time goes up by one, the curve turns it into a value, and the value goes to the clip.
 * Pause, stop and complete merely set flags that the next step acts on. RegisterNatives must have
 * created the list first; without it the natives answer undefined.
 */
#include "zin/host/ZeoAnimation.h"

#include <cmath>
#include <new>

#include "zin/display/ZinPlayer.h"
#include "zin/host/ZeoMembers.h"
#include "zin/vm/ZinHostCallbacks.h"
#include "zin/vm/ZinRuntime.h"
#include "zin/vm/ZinRuntimeLock.h"

ZeoAnimationList* gZeoAnimationList = nullptr;

namespace {

constexpr float kNear = 0.01f;

template <class T>
T* NewInHost(ZinValue* clip, ZinValue* params) {
    // The constructor runs in place on host memory, so the object has to go back through Delete
    // and not the delete operator. Without memory no constructor runs, and so no clip reference is
    // taken.
    void* memory = ZinHostMalloc(sizeof(T));
    return memory ? new (memory) T(clip, params) : nullptr;
}

void CallOnRoot(const char* function) { ZinCallFunction(function, nullptr, 0, "_root", 0); }

// A curve's value as the integer a step writes: truncated toward zero, saturating.
int32_t Truncated(float v) {
    // NaN is the one value unequal to itself. It and out-of-range floats are caught before the
    // cast, because converting them to int32_t is undefined in C++.
    if (!(v == v)) return 0;
    // 2147483520 is the largest float below 2^31, so it and anything above saturate. In range,
    // 12.9 becomes 12 and -12.9 becomes -12.
    if (v >= 2147483520.0f) return INT32_MAX;
    if (v <= -2147483648.0f) return INT32_MIN;
    return int32_t(v);
}

}  // namespace

// ---- curves ----

namespace ZeoCurves {

float Linear(const ZeoEaseParams& p) {
    // A duration this close to zero cannot be divided by, so the end value is the answer.
    // Otherwise 0 to 100 over 10 steps gives 30 at time 3; a time outside the duration is not
    // clamped.
    if (std::fabs(p.mDuration) <= kNear) return p.mEnd;
    return p.mStart + (p.mEnd - p.mStart) / p.mDuration * p.mTime;
}

float QuadraticOut(const ZeoEaseParams& p) {
    if (std::fabs(p.mDuration) <= kNear) return p.mEnd;
    const float u = p.mTime / p.mDuration;
    // The change is scaled by u * (2 - u), fast at first and flat at the end: halfway through, 0.5
    // * 1.5 gives 0.75 of it.
    return p.mStart + (p.mStart - p.mEnd) * u * (u - 2.0f);
}

float CubicOut(const ZeoEaseParams& p) {
    if (std::fabs(p.mDuration) <= kNear) return p.mEnd;
    const float u = p.mTime / p.mDuration;
    // This is 1 - (1 - u)^3 multiplied out. At u = 0.5 it is 0.5 * (0.25 - 1.5 + 3) = 0.875 of the
    // change.
    return p.mStart + (p.mEnd - p.mStart) * u * (u * u - 3.0f * u + 3.0f);
}

float QuarticOut(const ZeoEaseParams& p) {
    if (std::fabs(p.mDuration) <= kNear) return p.mEnd;
    const float u = p.mTime / p.mDuration;
    // This is 1 - (1 - u)^4 multiplied out, with the sign moved to the front. At u = 0.5 it is
    // -0.5 * -1.875 = 0.9375 of the change.
    return p.mStart - u * (p.mEnd - p.mStart) * (u * u * u - 4.0f * u * u + 6.0f * u - 4.0f);
}

float Overshoot(const ZeoEaseParams& p) {
    const float T = p.mDuration, t = p.mTime, slope = p.mParameter;
    if (std::fabs(T) <= kNear) return p.mEnd;
    // The parameter is the curve's speed on arrival, and e is chosen so that it still starts at
    // mStart and lands on mEnd. From 0 to 100 over 10 steps with slope -10, e is 150 and time 5
    // gives -18.75 - 12.5 + 150 = 118.75, so the value passes the end and comes back.
    const float e = (p.mEnd - p.mStart) - 0.5f * slope * T;
    const float d = t - T;
    return e / (T * T * T) * (d * d * d) + slope / (2.0f * T) * t * t + e + p.mStart;
}

float Elastic(const ZeoEaseParams& p) {
    const float T = p.mDuration, t = p.mTime;
    // The decaying wave is not quite zero at the duration, so the last step answers the end value
    // outright. At time 0 the sine is -1, which cancels the change and leaves the start value.
    if (std::fabs(T) <= kNear || std::fabs(t - T) <= kNear) return p.mEnd;
    const float u = t / T;
    const float change = p.mEnd - p.mStart;
    return std::pow(2.0f, -10.0f * u) * std::sin((6.0f * p.mParameter * u - 0.5f) * 3.1415927f) * change + p.mStart +
           change;
}

float Bounce(const ZeoEaseParams& p) {
    const float T = p.mDuration, t = p.mTime, height = p.mParameter, n = p.mBounces;
    // No bounces (the fall would divide by zero) lands at once.
    if (std::fabs(T) <= kNear || n == 0.0f) return p.mEnd;
    // The last two steps per bounce are kept for bouncing and the fall takes the rest. With a
    // duration of 20 and 4 bounces the fall lasts 12 steps, and at time 6 it has covered 36/144 of
    // the change.
    const float c = T - 2.0f * n;
    if (std::fabs(c) <= kNear) return p.mEnd;
    float g = p.mEnd - p.mStart;
    if (std::fabs(t - c) > kNear && t < c) {
        g = g * t * t / (c * c);
    } else {
        const int32_t h = Truncated(t - c);
        // Two steps in four lie off the end value, by less each time. With height 8 and 4 bounces,
        // h = 0 and 1 are 9 and 8 short of the end, h = 2 and 3 rest on it, and h = 4 and 5 are 5
        // and 4 short.
        if ((h & 3) == 0 || h % 4 == 1) g = g - (height / n) * (n + float(h - 1) * -0.5f);
    }
    return t == T ? p.mEnd : p.mStart + g;
}

float FoldedOvershoot(const ZeoEaseParams& p) {
    if (std::fabs(p.mDuration) <= kNear) return p.mEnd;
    const float v = Overshoot(p);
    // A value above the end is mirrored below it, so 118.75 with an end of 100 becomes 81.25 and
    // the overshoot reads as a rebound.
    return v > p.mEnd ? p.mEnd - (v - p.mEnd) : v;
}

ZeoCurve ForMotionType(int32_t motionType) {
    switch (motionType) {
    case 1: return &QuadraticOut;
    case 3: return &CubicOut;
    case 4: return &QuarticOut;
    case 5: return &Overshoot;
    case 6: return &Elastic;
    case 7: return &Bounce;
    case 8: return &FoldedOvershoot;
    default: return &Linear;  // 0, and 2 and unknown types, which choose no curve of their own
    }
}

}  // namespace ZeoCurves

// ---- animations ----

ZeoAnimationObject::ZeoAnimationObject(int32_t type, ZinValue* clip, ZinValue* params) : mTarget(clip), mType(type) {
    using namespace ZeoMembers;
    // This reference is paired with the Release in the destructor. Step relies on it too: a count
    // of one means that nobody else holds the clip.
    if (mTarget) mTarget->AddRef();
    // Text zeroes and fills kTextBytes bytes, so both finish buffers must be at least that large.
    Text(params, "m_onFinishScope", mFinishScope);
    Text(params, "m_onFinishFunc", mFinishFunction);
    mEase.mTime = Empty(params, "curTime") ? 0.0f : Number(params, "curTime");
    mEase.mDuration = Number(params, "m_time");
    const int32_t motion = Int(params, "m_motionType");
    mCurve = ZeoCurves::ForMotionType(motion);
    // The other curves read neither the parameter nor the bounce count, so those stay 0 for them.
    // A missing m_numBounces also reads as 0, which makes Bounce answer the end value from the
    // first step.
    if (motion == 5 || motion == 8) mEase.mParameter = Number(params, "m_overSlope");
    if (motion == 6) mEase.mParameter = Number(params, "m_springFreq");
    if (motion == 7) {
        mEase.mParameter = Number(params, "m_bounceHeight");
        mEase.mBounces = Number(params, "m_numBounces");
    }
}

ZeoAnimationObject::~ZeoAnimationObject() {
    ZinValue* target = mTarget;
    mTarget = nullptr;
    if (target) {
        // Dropping the reference happens under the runtime lock, after mTarget has been cleared.
        ZinLockGuard lock;
        target->Release();
    }
}

void ZeoAnimationObject::AddProperty(ZinValue* params, const char* name, const char* startMember,
                                     const char* endMember) {
    // mProperties has room for two, so a kind may call this at most twice. The order of the calls
    // fixes the indexes WriteStart uses and the order in which steps write. The name is kept as a
    // pointer and must outlive the animation, as a literal does.
    Property& p = mProperties[mPropertyCount++];
    p.mName = name;
    p.mStart = ZeoMembers::Number(params, startMember);
    p.mEnd = ZeoMembers::Number(params, endMember);
    // A property with equal start and end is written once by WriteStart and then left alone, so a
    // script can still change it during the animation.
    p.mChanges = p.mStart != p.mEnd;
}

void ZeoAnimationObject::Write(const Property& property, ZinValue* value) {
    if (!value) return;
    ZinSetVariable(mTarget, property.mName, value);
    // Visibility is set again with each eased write, so a script that hides the clip midway sees
    // it shown at the next step.
    if (mSetsVisible) ZeoMembers::SetInt(mTarget, "_visible", 1);
}

int ZeoAnimationObject::Step() {
    // The animation's reference is the clip's last: the clip has left the movie.
    if (!mTarget || !mTarget->IsLive() || mTarget->RefCount() <= 1) return 0;
    // The check precedes the advance, so the end is reported one call after the last write. With a
    // duration of 3, the first three calls write times 1, 2 and 3 and the fourth answers 0.
    if (mEase.mTime >= mEase.mDuration) return 0;
    if (mStopped) return 0;
    // Tested before the pause, so a paused animation can be completed; a stopped one has already
    // returned. The end goes out as a float here, while the eased steps write integers: 99.5 stays
    // 99.5 instead of becoming 99.
    if (mCompleting) {
        for (int32_t i = 0; i < mPropertyCount; ++i) {
            if (mProperties[i].mChanges) Write(mProperties[i], ZinCreateFloat(mProperties[i].mEnd));
        }
        return 0;
    }
    // The time stands still while paused, so resuming carries on from the same point of the curve.
    if (mPaused) return 1;
    mEase.mTime += 1.0f;
    // A negative start time holds the start value that many steps.
    if (mEase.mTime < 0.0f) return 1;
    for (int32_t i = 0; i < mPropertyCount; ++i) {
        const Property& p = mProperties[i];
        if (!p.mChanges) continue;
        // The curves read one shared input block, so start and end are loaded for each property in
        // turn while the time stays common to both.
        mEase.mStart = p.mStart;
        mEase.mEnd = p.mEnd;
        Write(p, ZinCreateInteger(Truncated(mCurve(mEase))));
    }
    return 1;
}

void ZeoAnimationObject::CallFinish() { ZinCallFunction(mFinishFunction, nullptr, 0, mFinishScope, 0); }

ZeoAnimationObject* ZeoAnimationObject::Create(int32_t type, ZinValue* clip, ZinValue* params) {
    ZeoAnimationObject* animation = nullptr;
    switch (type) {
    case kZeoPosition: animation = NewInHost<ZeoPositionAnimation>(clip, params); break;
    case kZeoAlpha: animation = NewInHost<ZeoAlphaAnimation>(clip, params); break;
    case kZeoSize: animation = NewInHost<ZeoSizeAnimation>(clip, params); break;
    case kZeoRotation: animation = NewInHost<ZeoRotationAnimation>(clip, params); break;
    default: return nullptr;
    }
    // The start values wait until construction is over: a virtual call from the base constructor
    // would not reach the kind's override, and its properties would not have been added yet.
    if (animation) animation->WriteStart();
    return animation;
}

void ZeoAnimationObject::Delete(ZeoAnimationObject* animation) {
    if (!animation) return;
    // The virtual destructor runs the kind's own cleanup and releases the clip before the memory
    // goes back to the host.
    animation->~ZeoAnimationObject();
    ZinHostFree(animation);
}

ZeoPositionAnimation::ZeoPositionAnimation(ZinValue* clip, ZinValue* params)
    : ZeoAnimationObject(kZeoPosition, clip, params) {
    AddProperty(params, "_x", "m_startX", "m_endX");
    AddProperty(params, "_y", "m_startY", "m_endY");
}
void ZeoPositionAnimation::WriteStart() {
    ZeoMembers::SetFloat(mTarget, "_x", mProperties[0].mStart);
    ZeoMembers::SetFloat(mTarget, "_y", mProperties[1].mStart);
}

ZeoAlphaAnimation::ZeoAlphaAnimation(ZinValue* clip, ZinValue* params) : ZeoAnimationObject(kZeoAlpha, clip, params) {
    AddProperty(params, "_alpha", "m_startAlpha", "m_endAlpha");
    mSetsVisible = true;
}
// This does not touch _visible, so a hidden clip stays hidden until the first eased write.
void ZeoAlphaAnimation::WriteStart() { ZeoMembers::SetFloat(mTarget, "_alpha", mProperties[0].mStart); }

// Steps write the height before the width; the start values go width first.
ZeoSizeAnimation::ZeoSizeAnimation(ZinValue* clip, ZinValue* params) : ZeoAnimationObject(kZeoSize, clip, params) {
    AddProperty(params, "_height", "m_startHeight", "m_endHeight");
    AddProperty(params, "_width", "m_startWidth", "m_endWidth");
}
void ZeoSizeAnimation::WriteStart() {
    ZeoMembers::SetFloat(mTarget, "_width", mProperties[1].mStart);
    ZeoMembers::SetFloat(mTarget, "_height", mProperties[0].mStart);
}

ZeoRotationAnimation::ZeoRotationAnimation(ZinValue* clip, ZinValue* params)
    : ZeoAnimationObject(kZeoRotation, clip, params) {
    AddProperty(params, "_rotation", "m_startRotation", "m_endRotation");
    mSetsVisible = true;
}
void ZeoRotationAnimation::WriteStart() { ZeoMembers::SetFloat(mTarget, "_rotation", mProperties[0].mStart); }

// ---- the list ----

bool ZeoAnimationList::Append(ZeoAnimationObject* animation) {
    void* memory = ZinHostMalloc(sizeof(ZeoAnimationNode));
    // On failure the animation still belongs to the caller, who must delete it. On success the
    // list owns it.
    if (!memory) return false;
    auto* node = new (memory) ZeoAnimationNode{animation, nullptr, mTail, false};
    if (mTail) {
        mTail->mNext = node;
    } else {
        mHead = node;
    }
    mTail = node;
    return true;
}

// The animation is handed back undeleted, and the node is freed at once. Callers must therefore
// have read mNext beforehand and must not do this while a walk may still stand on the node.
ZeoAnimationObject* ZeoAnimationList::Remove(ZeoAnimationNode* node) {
    if (!mHead || !node) return nullptr;
    if (node->mPrevious) {
        node->mPrevious->mNext = node->mNext;
    } else {
        mHead = node->mNext;
    }
    if (node->mNext) {
        node->mNext->mPrevious = node->mPrevious;
    } else {
        mTail = node->mPrevious;
    }
    ZeoAnimationObject* animation = node->mAnimation;
    ZinHostFree(node);
    return animation;
}

void ZeoAnimationList::RemoveMatching(ZinValue* clip, int32_t type) {
    for (ZeoAnimationNode* node = mHead; node;) {
        ZeoAnimationNode* next = node->mNext;
        ZeoAnimationObject* a = node->mAnimation;
        if (!node->mRemoved && a->GetTarget() == clip && a->GetAnimationType() == type) {
            // A walk further up the call stack may hold this node or its neighbours, so it is
            // marked and left for the sweep.
            if (mWalks > 0) {
                node->mRemoved = true;
            } else {
                ZeoAnimationObject::Delete(Remove(node));
            }
        }
        node = next;
    }
}

bool ZeoAnimationList::IsEmpty() const {
    for (ZeoAnimationNode* node = mHead; node; node = node->mNext) {
        // Marked nodes count as gone. A finish function that registers while the last animation is
        // ending therefore finds the list empty and starts the loop anew.
        if (!node->mRemoved) return false;
    }
    return true;
}

void ZeoAnimationList::Sweep() {
    for (ZeoAnimationNode* node = mHead; node;) {
        ZeoAnimationNode* next = node->mNext;
        if (node->mRemoved) ZeoAnimationObject::Delete(Remove(node));
        node = next;
    }
}

void ZeoAnimationList::Clear() {
    // Marking comes first, so during a walk the remaining animations are no longer stepped and the
    // walk's own sweep deletes them.
    for (ZeoAnimationNode* node = mHead; node; node = node->mNext) node->mRemoved = true;
    if (mWalks == 0) Sweep();
}

// ---- the extension object ----

namespace {

void DestroyList() {
    ZeoAnimationList* list = gZeoAnimationList;
    // Cleared before the teardown, so a native reached while clips are released finds no list.
    gZeoAnimationList = nullptr;
    if (!list) return;
    // Clear would put off the deletion if a walk were counted, but the list itself is freed just
    // below.
    list->mWalks = 0;
    list->Clear();
    list->~ZeoAnimationList();
    ZinHostFree(list);
}

// Every animation of the clip and type (the arguments 0 and 1; one left out is absent, never a
// value of the caller's below the arguments).
template <class F>
void ForMatching(int32_t argumentCount, F apply) {
    ZeoAnimationList* list = gZeoAnimationList;
    if (!list) return;
    ZinValue* clip = ZinGetArgument(0, argumentCount);
    const int32_t type = ZinToInteger(ZinGetArgument(1, argumentCount));
    // The walk is not counted in mWalks, so apply must neither remove nodes nor run scripts. The
    // callers here just set flags.
    for (ZeoAnimationNode* node = list->mHead; node; node = node->mNext) {
        ZeoAnimationObject* a = node->mAnimation;
        if (!node->mRemoved && a->GetTarget() == clip && a->GetAnimationType() == type) apply(a);
    }
}

ZinValue* NativeAssert(ZinValue*, int32_t) { return ZinGetUndefined(); }

}  // namespace

ZeoAnimation::~ZeoAnimation() { DestroyList(); }

void ZeoAnimation::ClearReferences() {
    if (gZeoAnimationList) gZeoAnimationList->Clear();
}

void ZeoAnimation::RegisterNatives() {
    // An earlier list goes first, or its animations and their clip references would leak. If the
    // new one cannot be allocated, the natives are still registered but do nothing.
    DestroyList();
    if (void* memory = ZinHostMalloc(sizeof(ZeoAnimationList))) gZeoAnimationList = new (memory) ZeoAnimationList();
    static constexpr struct {
        const char* name;
        ZinNativeCallback native;
    } kNatives[] = {
        {"RegisterAnimation", &ZeoNativeRegisterAnimation},   {"DoAnimationLoop", &ZeoNativeDoAnimationLoop},
        {"RemoveAnimationObject", &ZeoNativeRemoveAnimationObject}, {"PauseAnimation", &ZeoNativePauseAnimation},
        {"ResumeAnimation", &ZeoNativeResumeAnimation},       {"StopAnimation", &ZeoNativeStopAnimation},
        {"CompleteAnimation", &ZeoNativeCompleteAnimation},   {"ZINAssert", &NativeAssert},
    };
    for (const auto& n : kNatives) AddMember(n.name, ZinCreateNativeFunction(n.native));
}

ZinValue* ZeoNativeRegisterAnimation(ZinValue*, int32_t argumentCount) {
    ZinValue* clip = ZinGetArgument(0, argumentCount);
    ZinValue* params = ZinGetArgument(1, argumentCount);
    const int32_t type = ZeoMembers::Int(params, "m_animationType");
    if (!gZeoAnimationList) return ZinGetUndefined();
    // The script is told before the animation exists. If creation then fails, the next
    // DoAnimationLoop finds the list empty and calls endAnimationLoop.
    if (gZeoAnimationList->IsEmpty()) CallOnRoot("startAnimationLoop");
    // The script may have ended the list's owner in the meantime.
    ZeoAnimationList* list = gZeoAnimationList;
    if (!list) return ZinGetUndefined();
    // Creation comes before the removal, so an unknown type or a lack of memory leaves the running
    // animation in place.
    ZeoAnimationObject* animation = ZeoAnimationObject::Create(type, clip, params);
    if (!animation) return ZinGetUndefined();
    list->RemoveMatching(clip, type);
    if (!list->Append(animation)) ZeoAnimationObject::Delete(animation);
    return ZinGetUndefined();
}

ZinValue* ZeoNativeDoAnimationLoop(ZinValue*, int32_t) {
    ZeoAnimationList* list = gZeoAnimationList;
    if (!list) return ZinGetUndefined();
    // Finish functions may register and remove animations: removals during the walk only mark
    // their nodes, and nodes appended during it wait for the next loop.
    ++list->mWalks;
    ZeoAnimationNode* last = list->mTail;
    for (ZeoAnimationNode* node = list->mHead; node;) {
        if (!node->mRemoved && node->mAnimation->Step() == 0) {
            // Marked before the script runs, so a nested loop does not step it again and a
            // registration for the same clip does not match it.
            node->mRemoved = true;
            node->mAnimation->CallFinish();
        }
        // No node is freed while a walk is counted, so last remains a valid stopping point even if
        // a finish function removes it.
        node = node == last ? nullptr : node->mNext;
    }
    // A finish function may call this native again; the inner walk leaves the sweep to the
    // outermost one, which still holds nodes.
    if (--list->mWalks == 0) list->Sweep();
    // Asked after the finish functions have run, so one that registers a follow-up animation keeps
    // the loop going.
    if (list->IsEmpty()) CallOnRoot("endAnimationLoop");
    return ZinGetUndefined();
}

ZinValue* ZeoNativeRemoveAnimationObject(ZinValue*, int32_t argumentCount) {
    if (gZeoAnimationList)
        gZeoAnimationList->RemoveMatching(ZinGetArgument(0, argumentCount),
                                          ZinToInteger(ZinGetArgument(1, argumentCount)));
    return ZinGetUndefined();
}

ZinValue* ZeoNativePauseAnimation(ZinValue*, int32_t argumentCount) {
    ForMatching(argumentCount, [](ZeoAnimationObject* a) { a->SetPaused(); });
    return ZinGetUndefined();
}

ZinValue* ZeoNativeResumeAnimation(ZinValue*, int32_t argumentCount) {
    ForMatching(argumentCount, [](ZeoAnimationObject* a) { a->ClearPaused(); });
    return ZinGetUndefined();
}

// The clip keeps its current values. The next loop ends the animation, even a paused one, and
// calls its finish function, which RemoveAnimationObject does not.
ZinValue* ZeoNativeStopAnimation(ZinValue*, int32_t argumentCount) {
    ForMatching(argumentCount, [](ZeoAnimationObject* a) { a->SetStopped(); });
    return ZinGetUndefined();
}

ZinValue* ZeoNativeCompleteAnimation(ZinValue*, int32_t argumentCount) {
    ForMatching(argumentCount, [](ZeoAnimationObject* a) { a->SetCompleting(); });
    return ZinGetUndefined();
}
