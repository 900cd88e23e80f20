#pragma once
// ZeoAnimation: a tween engine for the game's movies. Each animation moves, fades, sizes or turns
// one clip along an easing curve, one step per DoAnimationLoop call, and calls a script function
// when it ends. Animations and their list nodes come from the host's memory slots; an animation
// holds a counted reference to its clip and ends once it is the clip's last holder.

#include <cstdint>

#include "zin/vm/ZinExtensionObject.h"

// The curve's inputs: start and end of the property being eased, current time and duration (in
// steps), the motion type's parameter and the bounce count.
struct ZeoEaseParams {
    float mStart = 0;
    float mEnd = 0;
    float mTime = 0;
    float mDuration = 0;
    float mParameter = 0;
    float mBounces = 0;
};

using ZeoCurve = float (*)(const ZeoEaseParams& params);

namespace ZeoCurves {
// The curve of a motion type 0-8; motion type 2 and unknown types run linear.
ZeoCurve ForMotionType(int32_t motionType);
float Linear(const ZeoEaseParams& p);
float QuadraticOut(const ZeoEaseParams& p);
float CubicOut(const ZeoEaseParams& p);
float QuarticOut(const ZeoEaseParams& p);
float Overshoot(const ZeoEaseParams& p);
float Elastic(const ZeoEaseParams& p);
float Bounce(const ZeoEaseParams& p);
float FoldedOvershoot(const ZeoEaseParams& p);
}  // namespace ZeoCurves

enum ZeoAnimationType : int32_t { kZeoPosition = 0, kZeoAlpha = 1, kZeoSize = 2, kZeoRotation = 3 };

class ZeoAnimationObject {
public:
    virtual ~ZeoAnimationObject();
    // Advances one step and writes the eased values; 0 when the animation is over.
    int Step();
    // The finish function, called on its scope path.
    void CallFinish();
    void SetPaused() { mPaused = true; }
    void ClearPaused() { mPaused = false; }
    void SetStopped() { mStopped = true; }
    void SetCompleting() { mCompleting = true; }
    bool IsPaused() const { return mPaused; }
    bool IsStopped() const { return mStopped; }
    bool IsCompleting() const { return mCompleting; }
    ZinValue* GetTarget() const { return mTarget; }
    int32_t GetAnimationType() const { return mType; }

    // A new animation of the params' kind on the clip (its start values written at once); null for
    // an unknown type or without memory. Deleted with Delete.
    static ZeoAnimationObject* Create(int32_t type, ZinValue* clip, ZinValue* params);
    static void Delete(ZeoAnimationObject* animation);

protected:
    // One eased property: its member name, start and end.
    struct Property {
        const char* mName;
        float mStart;
        float mEnd;
        bool mChanges;
    };
    ZeoAnimationObject(int32_t type, ZinValue* clip, ZinValue* params);
    // Reads the start and end members of the property from params.
    void AddProperty(ZinValue* params, const char* name, const char* startMember, const char* endMember);
    // Writes the start values at construction, in the kind's order.
    virtual void WriteStart() = 0;

    ZinValue* mTarget;  // counted
    ZeoEaseParams mEase;
    int32_t mType;
    Property mProperties[2] = {};
    int32_t mPropertyCount = 0;
    bool mSetsVisible = false;  // alpha and rotation show the clip as they write
    bool mPaused = false;
    bool mStopped = false;
    bool mCompleting = false;
    char mFinishScope[256] = {};
    char mFinishFunction[256] = {};
    ZeoCurve mCurve = nullptr;

private:
    void Write(const Property& property, ZinValue* value);
};

class ZeoPositionAnimation final : public ZeoAnimationObject {
public:
    ZeoPositionAnimation(ZinValue* clip, ZinValue* params);
    void WriteStart() override;
};
class ZeoAlphaAnimation final : public ZeoAnimationObject {
public:
    ZeoAlphaAnimation(ZinValue* clip, ZinValue* params);
    void WriteStart() override;
};
class ZeoSizeAnimation final : public ZeoAnimationObject {
public:
    ZeoSizeAnimation(ZinValue* clip, ZinValue* params);
    void WriteStart() override;
};
class ZeoRotationAnimation final : public ZeoAnimationObject {
public:
    ZeoRotationAnimation(ZinValue* clip, ZinValue* params);
    void WriteStart() override;
};

// The one list of running animations, in registration order. A node removed while the list is
// being walked is only marked, and unlinked when the outermost walk ends.
struct ZeoAnimationNode {
    ZeoAnimationObject* mAnimation;
    ZeoAnimationNode* mNext;
    ZeoAnimationNode* mPrevious;
    bool mRemoved;
};
struct ZeoAnimationList {
    ZeoAnimationNode* mHead = nullptr;
    ZeoAnimationNode* mTail = nullptr;
    int32_t mWalks = 0;

    bool Append(ZeoAnimationObject* animation);
    // Deletes every animation on the clip of that type, without its finish call.
    void RemoveMatching(ZinValue* clip, int32_t type);
    // Unlinks and frees the node, answering its animation.
    ZeoAnimationObject* Remove(ZeoAnimationNode* node);
    bool IsEmpty() const;
    // Deletes every animation and frees every node.
    void Clear();
    // Unlinks the nodes marked while walking.
    void Sweep();
};
extern ZeoAnimationList* gZeoAnimationList;

class ZeoAnimation final : public ZinExtensionObject {
public:
    ZeoAnimation() : ZinExtensionObject(6) {}
    ~ZeoAnimation() override;
    const char* ClassName() override { return "ZeoAnimation"; }
    // A new, empty animation list (an existing one is cleared first) and the natives.
    void RegisterNatives() override;
    // The animations let their clips go before the runtime's objects are swept.
    void ClearReferences() override;
};

ZinValue* ZeoNativeRegisterAnimation(ZinValue* self, int32_t argumentCount);
ZinValue* ZeoNativeDoAnimationLoop(ZinValue* self, int32_t argumentCount);
ZinValue* ZeoNativeRemoveAnimationObject(ZinValue* self, int32_t argumentCount);
ZinValue* ZeoNativePauseAnimation(ZinValue* self, int32_t argumentCount);
ZinValue* ZeoNativeResumeAnimation(ZinValue* self, int32_t argumentCount);
ZinValue* ZeoNativeStopAnimation(ZinValue* self, int32_t argumentCount);
ZinValue* ZeoNativeCompleteAnimation(ZinValue* self, int32_t argumentCount);
