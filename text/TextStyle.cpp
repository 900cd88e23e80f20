/*
 * Puts a text style into its default state, from the constructor or on a later call to reuse the
 * record.
 */
#include "text/TextStyle.h"

namespace QZText {

void TextStyle::Construct() {
    // Only each family's first unit is cleared; the units after it keep what they held, so two
    // default styles can differ byte for byte.
    for (auto& family : mFamily) family[0] = 0;
    mfSize = 12.0f;
    mnStyle = 0;
    mfWeight = 400.0f;
    mnSmallCaps = 0;
    mnFixedPitch = 0;
    mnSmooth = 0;
    mnEffects = 0;
    mfEffect1 = 1.0f;
    mfEffect2 = 1.0f;
    mnColor = 0xFFFFFFFFu;
    mnReserved1 = 0;
    mnEffect3 = -1;
    mnEffect4 = 0xFFFFFFFFu;
    mnEffect5 = 0;
    for (auto& word : mnReserved2) word = 0;
    mnHAlign = 0;
    mnVAlign = 0;
    mnReserved3 = 0;
    mnWrapMode = 4;
    for (auto& word : mnReserved4) word = 0;
    mnMask = 0;
    mfStretch = 1.0f;
    mfLetterSpacing = 0.0f;
    mnReserved5 = 0;
    mfLineHeight = 0.0f;
}

}  // namespace QZText
