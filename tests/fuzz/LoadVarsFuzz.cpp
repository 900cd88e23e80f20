// The URL variables a host hands to LoadVars: name=value pairs split at "&" into members, then the
// member encoding of what was stored; and the same text read as a clip's loadVariables reads it
// (decoded pairs set as variables, names that are paths included). The input is the host's answer text (cut at its first NUL, as
// a string value is). Each input gets a fresh runtime that must give back every block.
#include <cstdlib>
#include <string>

#include "tests/fuzz/FuzzTarget.h"
#include "zin/vm/ZinCoreNatives.h"
#include "zin/vm/ZinExecContext.h"
#include "zin/vm/ZinHostCallbacks.h"
#include "zin/vm/ZinMemoryPool.h"
#include "zin/vm/ZinMovieClipNatives.h"
#include "zin/vm/ZinRuntime.h"

namespace {

std::string gAnswer;

ZinValue* Answer(const char*) { return ZinCreateString(gAnswer.c_str()); }
ZinValue* AnswerForObject(void*, void*, void*, void*) { return ZinCreateString(gAnswer.c_str()); }

}  // namespace

QZ_FUZZ_TARGET(loadvars) {
    gAnswer.assign(reinterpret_cast<const char*>(data), size);
    const ZinHostCallbacks saved = gZinHostCallbacks;
    gZinHostCallbacks.Malloc = &std::malloc;
    gZinHostCallbacks.Free = &std::free;
    gZinHostCallbacks.SizedFree = nullptr;
    gZinHostCallbacks.LoadTextFile = &Answer;
    gZinHostCallbacks.LoadTextWithoutPath = &AnswerForObject;
    if (ZinInitMemory(65536, 16384, 65536, 16384) == 1 && ZinInitialize(nullptr, 1) == 1) {
        ZinLoadVars* vars = ZinCreateLoadVars();
        ZinLoadVars* target = ZinCreateLoadVars();
        if (vars && target) {
            gZinExecContext.Push(ZinCreateString("vars.txt"));
            ZinNativeLoadVarsLoad(vars, 1);
            gZinExecContext.PopN(1);
            ZinString encoded;
            ZinEncodeMembers(encoded, vars);
            gZinExecContext.Push(target);
            gZinExecContext.Push(ZinCreateString("send.txt"));
            ZinNativeLoadVarsSendAndLoad(vars, 2);
            gZinExecContext.PopN(2);
        }
        if (ZinScriptObject* object = ZinCreateObject(8)) {
            object->AddRef();
            ZinLoadUrlVariables(object, "vars.txt");
            object->Release();
        }
        ZinShutdown();
    }
    ZinShutdownMemory();
    gZinHostCallbacks = saved;
    return 0;
}
