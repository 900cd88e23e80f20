/*
 * Reads typed fields from a character's record and counts its uses in the movie's side entry. The
 * first use takes a reference on the movie's handle and the last drop releases it, so each AddUse
 * needs one DropUse. Unset characters are not counted.
 */
#include "zin/display/ZinCharacter.h"

#include <cstring>

#include "zin/display/ZinMovieHandle.h"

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
    ZinCharacterSide& side = mMovie->MutableSide(mIndex);
    if (side.mUseCount != 0xFFFF) ++side.mUseCount;
    // Tested apart from the count, so a character first used while its movie had no handle still
    // takes the reference on a later use.
    if (!side.mOwner && mMovie->Handle()) {
        side.mOwner = mMovie->Handle();
        side.mOwner->AddRef();
    }
}

void ZinCharacter::DropUse() const {
    if (!IsSet()) return;
    ZinCharacterSide& side = mMovie->MutableSide(mIndex);
    // A count that reached 65535 has lost track of its users, so it never falls and the handle
    // stays held.
    if (side.mUseCount == 0xFFFF) return;
    if (side.mUseCount != 0) --side.mUseCount;
    if (side.mUseCount == 0 && side.mOwner) {
        // The last use lets the movie go; the release may detach it, so nothing is read after.
        ZinMovieHandle* owner = side.mOwner;
        side.mOwner = nullptr;
        owner->Release();
    }
}

ZinCharacter ZinCharacter::At(ZinMovie* movie, uint32_t index) {
    if (!movie) return {};
    uint32_t resolved = index;
    ZinMovie* source = movie->Resolve(index, &resolved);
    return {source, resolved};
}

void ZinCharacter::AddBounds(const ZinMatrix2x3* matrix, ZinRect* bounds) const {
    const uint32_t kind = Kind();
    // Other kinds leave the bounds untouched.
    if (kind == kZinCharShape || kind == kZinCharStaticText) ZinRect::UnionTransformed(Bounds16(), matrix, bounds);
}
