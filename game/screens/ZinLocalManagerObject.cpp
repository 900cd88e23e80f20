/*
 * Builds the script object from the native table: the constructor gives the base the row count,
 * and RegisterNatives wraps each row's function as a value under the row's name.
 */
#include "game/screens/ZinLocalManagerObject.h"

#include "game/screens/NativeTable.h"
#include "zin/vm/ZinMemoryPool.h"

ZinLocalManagerObject::ZinLocalManagerObject() : ZinExtensionObject(uint32_t(ScreenNatives::NativeTable().size())) {}

void ZinLocalManagerObject::RegisterNatives() {
    for (const ScreenNatives::NativeRow& row : ScreenNatives::NativeTable()) {
        ZinValue* native = ZinCreateNativeFunction(row.mNative);
        // A row whose value could not be created is skipped; the others still register.
        if (native) AddMember(row.mpName, native);
    }
}

ZinLocalManagerObject* ZinLocalManagerObject::Create() {
    return ZinConstructExtension<ZinLocalManagerObject>(ZinAllocateObject(sizeof(ZinLocalManagerObject)));
}
