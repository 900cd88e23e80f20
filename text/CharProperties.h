#pragma once
// Character properties the line breaker, the grapheme cursor, the bidi resolver and the shapers ask
// for, one UTF-16 unit at a time (surrogates are classified as units, never combined).

#include <cstdint>

namespace QZText {

// Line-break classes, named after UAX #14. 28, 34 and 36 belong to no character: 28 is treated as
// BK, 34 and 36 as AL.
enum LineBreakClass : uint8_t {
    kLbOP, kLbCL, kLbQU, kLbGL, kLbNS, kLbEX, kLbSY, kLbIS, kLbPR, kLbPO, kLbNU, kLbAL, kLbID, kLbIN, kLbHY,
    kLbBA, kLbBB, kLbB2, kLbZW, kLbCM, kLbWJ, kLbH2, kLbH3, kLbJL, kLbJV, kLbJT, kLbSA, kLbSP, kLbNone28,
    kLbBK, kLbCR, kLbLF, kLbNL, kLbCB, kLbNone34, kLbAI, kLbNone36
};

// General categories.
enum CharCategory : uint8_t {
    kCatCn, kCatCc, kCatCf, kCatCo, kCatCs, kCatLu, kCatLl, kCatLt, kCatLm, kCatLo, kCatMn, kCatMe, kCatMc,
    kCatNd, kCatNl, kCatNo, kCatZs, kCatZl, kCatZp, kCatPd, kCatPs, kCatPe, kCatPc, kCatPo, kCatPi, kCatPf,
    kCatSm, kCatSc, kCatSk, kCatSo
};

// Bidirectional classes.
enum BidiClass : uint8_t {
    kBidiON, kBidiL, kBidiR, kBidiAN, kBidiEN, kBidiAL, kBidiNSM, kBidiCS, kBidiES, kBidiET, kBidiBN, kBidiS,
    kBidiWS, kBidiB, kBidiRLO, kBidiRLE, kBidiLRO, kBidiLRE, kBidiPDF
};

// Hangul syllable types.
enum HangulType : uint8_t { kHangulNone, kHangulL, kHangulV, kHangulT, kHangulLV, kHangulLVT };

uint8_t GetLineBreakClass(char16_t unit);
uint8_t GetCharCategory(char16_t unit);
uint8_t GetHangulType(char16_t unit);
uint8_t GetBidiClass(char16_t unit);
// The mirror image of a bracket-like character; any other character is returned as it is.
char16_t GetMirroredChar(char16_t unit);

}  // namespace QZText
