#pragma once
// Custom controls: a sprite whose members name a control type stands for a control the host draws
// itself. Each clip is classified once, by its members, in the per-frame instance visit; a sprite
// that qualifies gets a kind-16 display record carrying the type name, its target path, a parameter
// string made of its '_' members and a counted renderable holding the host's control handle.

#include <atomic>
#include <cstdint>

#include "zin/display/ZinCharacterInst.h"

struct ZinInstance;
class ZinCustomControlRenderHandle;

struct ZinCustomControlInst final : ZinContainerInst {
    // A copy of the sprite record (its state included) with empty strings and a renderable without
    // a host handle; null without memory.
    static ZinCustomControlInst* CreateFromSprite(const ZinCharacterInst& sprite);
    // Shares the three strings; a renderable of its own, without a host handle.
    ZinCustomControlInst(const ZinCustomControlInst& other);
    ~ZinCustomControlInst() override;
    ZinCharacterInst* Clone() const override;
    void Emit(ZinRenderSink& sink) override { sink.DrawCustomControl(*this); }
    size_t ByteSize() const override { return sizeof(*this); }
    // Keeps the renderable when it already holds this handle, else replaces it by a new one.
    void SetControlHandle(void* handle);

    ZinString mTypeName;
    ZinString mTargetPath;
    ZinString mParameters;
    ZinCustomControlRenderHandle* mRenderable = nullptr;  // counted

private:
    explicit ZinCustomControlInst(const ZinContainerInst& sprite);
};

namespace ZinCustomControl {
// The clip's classification (made once, from its members) and, for a custom control, its record
// brought up to date with the host. 1 when the clip is a custom control.
int Update(ZinInstance* clip);
// "name=value" for each '_' member in slot order other than "_type" and native functions, joined by
// '&'; empty for a dead clip or one without members. Nothing is escaped.
void BuildParameters(ZinString& out, ZinInstance* clip);
}  // namespace ZinCustomControl
