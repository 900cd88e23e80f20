#pragma once
// A character of an attached movie as the display side uses it: the movie and the character's
// index, with typed reads of its record and the use count that instance records hold on it.

#include <cstdint>

#include "zin/display/ZinMatrix2x3.h"
#include "zin/display/ZinMovie.h"

struct ZinCharacter {
    ZinMovie* mMovie = nullptr;
    uint32_t mIndex = 0;

    bool IsSet() const { return mMovie && mIndex < mMovie->CharacterCount() && Offset() != 0; }
    uint32_t Offset() const { return mMovie->CharacterOffset(mIndex); }
    // The kind word, 0 without a character.
    uint32_t Kind() const { return IsSet() ? mMovie->Word(Offset()) : 0; }
    uint32_t Word(uint32_t at) const { return mMovie->Word(Offset() + at); }
    float Float(uint32_t at) const;
    // The text whose offset is the word at `at` ("" for offset 0).
    const char* TextAt(uint32_t at) const;
    // Frame count of a sprite or movie; 0 for other kinds and without a character.
    int32_t FrameCount() const;
    // The four floats at +16: shape and static-text bounds, an edit text's rectangle.
    ZinRect Bounds16() const;

    // The character a movie's table slot reads as (an imported slot: the exporting movie's).
    static ZinCharacter At(ZinMovie* movie, uint32_t index);

    // Use count of the character, 16 bits, saturating (a saturated count stays). While used, the
    // character holds its movie's handle, so the movie stays attached.
    void AddUse() const;
    void DropUse() const;
    uint16_t UseCount() const { return IsSet() ? mMovie->Side(mIndex).mUseCount : 0; }

    // Shapes and static text grow bounds by their own bounds transformed by the matrix.
    void AddBounds(const ZinMatrix2x3* matrix, ZinRect* bounds) const;
};
