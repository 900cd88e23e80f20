/*
 * Gives movie scripts an object whose native functions forward to the UI manager's singleton.
 * Button presses and the end of a movie go out as notifications, and the question of looping is
 * answered with a script boolean. The host's extension objects are also created and registered
 * here.
 */
#include "zin/host/ZinManagerExtObject.h"

#include "zin/display/ZinScriptCalls.h"
#include "zin/host/QZMZinManager.h"
#include "zin/host/ZeoAnimation.h"
#include "zin/host/ZeoBoundingBox.h"
#include "zin/vm/ZinConvert.h"
#include "zin/vm/ZinMemoryPool.h"
#include "zin/vm/ZinRuntime.h"
#include "zin/vm/ZinToString.h"

namespace {

ZinValue* NativeOnEnter(ZinValue*, int32_t) { return ZinGetUndefined(); }

ZinValue* NativeOnDone(ZinValue*, int32_t) {
    QZMZinManager::GetInstance()->NotifyDone();
    return ZinGetUndefined();
}

ZinValue* NativeOnButtonPressed(ZinValue*, int32_t argumentCount) {
    if (argumentCount < 1) return ZinGetUndefined();
    // The text lives in this local, so the pointer passed on is valid only during the call.
    ZinString name;
    ZinConvertText::ToString(ZinGetArgument(0), name);
    QZMZinManager::GetInstance()->NotifyButtonPressed(name.CStr());
    return ZinGetUndefined();
}

ZinValue* NativeShouldLoop(ZinValue*, int32_t) {
    return ZinGetBoolean(QZMZinManager::GetInstance()->GetShouldLoop() ? 1 : 0);
}

template <class T>
void Register() {
    // An object that can't be constructed is skipped, and the remaining ones are still registered.
    if (T* object = ZinConstructExtension<T>(ZinAllocateObject(sizeof(T)))) ZinRegisterExtensionObject(object);
}

}  // namespace

void ZinManagerExtObject::RegisterNatives() {
    AddMember("OnEnterFunction", ZinCreateNativeFunction(&NativeOnEnter));
    AddMember("OnDoneFunction", ZinCreateNativeFunction(&NativeOnDone));
    AddMember("OnButtonPressed", ZinCreateNativeFunction(&NativeOnButtonPressed));
    AddMember("ShouldLoop", ZinCreateNativeFunction(&NativeShouldLoop));
}

void ZinRegisterHostExtensionObjects() {
    Register<ZinManagerExtObject>();
    Register<ZeoBoundingBox>();
    Register<ZeoAnimation>();
    Register<ZeoUtil>();
}
