#pragma once
// Script-extension classes of the host: ZeoBoundingBox (point-in-rectangle and point-in-polygon
// tests whose answers go into the "isInBound" member of an object the script passes) and ZeoUtil
// (no natives).

#include "zin/vm/ZinExtensionObject.h"

class ZeoBoundingBox final : public ZinExtensionObject {
public:
    ZeoBoundingBox() : ZinExtensionObject(2) {}
    const char* ClassName() override { return "ZeoBoundingBox"; }
    void RegisterNatives() override;
};

class ZeoUtil final : public ZinExtensionObject {
public:
    ZeoUtil() : ZinExtensionObject(0) {}
    const char* ClassName() override { return "ZeoUtil"; }
};

// IsInBoundingBox(x, y, clip, result) and IsInBoundingPoly(point, polygon, result).
ZinValue* ZeoNativeIsInBoundingBox(ZinValue* self, int32_t argumentCount);
ZinValue* ZeoNativeIsInBoundingPoly(ZinValue* self, int32_t argumentCount);
