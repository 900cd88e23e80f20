#include "zin/display/ZinCharacter.h"

#include <cstring>

float ZinCharacter::Float(uint32_t at) const {
    const uint32_t word = Word(at);
    float f;
    std::memcpy(&f, &word, sizeof(f));
    return f;
}

const char* ZinCharacter::TextAt(uint32_t at) const {
    const uint32_t offset = Word(at);
    return offset ? mMovie->Text(offset) : "";
}

int32_t ZinCharacter::FrameCount() const {
    const uint32_t kind = Kind();
    return kind == kZinCharSprite || kind == kZinCharMovie ? int32_t(Word(16)) : 0;
}

ZinRect ZinCharacter::Bounds16() const { return {Float(16), Float(20), Float(24), Float(28)}; }

void ZinCharacter::AddUse() const {
    if (!IsSet()) return;
    uint16_t& count = mMovie->MutableSide(mIndex).mUseCount;
    if (count != 0xFFFF) ++count;
}

void ZinCharacter::DropUse() const {
    if (!IsSet()) return;
    uint16_t& count = mMovie->MutableSide(mIndex).mUseCount;
    if (count != 0 && count != 0xFFFF) --count;
}

void ZinCharacter::AddBounds(const ZinMatrix2x3* matrix, ZinRect* bounds) const {
    const uint32_t kind = Kind();
    if (kind == kZinCharShape || kind == kZinCharStaticText) ZinRect::UnionTransformed(Bounds16(), matrix, bounds);
}
