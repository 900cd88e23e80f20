#pragma once
// Cursors over a text held in segments of UTF-16 units: the grapheme cursor finds cluster
// boundaries, the line-break cursor break opportunities after UAX #14's pair-table method. Positions
// are units from the cursor's start offset.

#include <cstdint>

namespace QZText {

struct TextSegment {
    const char16_t* mpText;
    uint32_t mnLength;
};

// Kinds of boundary the line-break cursor reports (and flags that ask for them).
inline constexpr uint8_t kBreakCharacter = 1;
inline constexpr uint8_t kBreakOpportunity = 4;
inline constexpr uint8_t kBreakMandatory = 8;

class TextCursor {
public:
    TextCursor() = default;
    virtual ~TextCursor() = default;

    // Walks the segments [first, end) from absolute unit startOffset to endOffset, from position 0.
    void Init(const TextSegment* first, const TextSegment* end, uint32_t startOffset, uint32_t endOffset);
    // Moves to the unit at start offset + index; at or past the end offset, to the end.
    void Seek(uint32_t index);
    uint32_t GetPosition() const { return mnPosition; }
    bool AtEnd() const { return mnPosition >= mnEndOffset - mnStartOffset; }

    const TextSegment* mpFirst = nullptr;
    const TextSegment* mpEnd = nullptr;
    const TextSegment* mpSegment = nullptr;
    const char16_t* mpCurrent = nullptr;
    uint32_t mnStartOffset = 0;
    uint32_t mnEndOffset = 0;
    uint32_t mnPosition = 0;
    uint8_t mnLastBreakKind = 0;
    uint8_t mbKoreanAlphabetic = 0;

protected:
    // The unit at the cursor, 0xFFFF at the end.
    char16_t Current() const { return AtEnd() ? char16_t(0xFFFF) : *mpCurrent; }
    void Step();
    void PutAtEnd();
};

class GraphemeCursor : public TextCursor {
public:
    // The first cluster boundary at or after the position (rescanned from the start of the text).
    virtual uint32_t Following();
    // The next cluster boundary after the position.
    virtual uint32_t Next();

protected:
    uint32_t FollowingWith(uint8_t flags);
    virtual uint32_t NextWith(uint8_t flags);
};

class LineBreakCursor : public GraphemeCursor {
public:
    // Through the virtual operations the flags are the last-break-kind field.
    uint32_t Following() override { return Following(mnLastBreakKind); }
    uint32_t Next() override { return Next(mnLastBreakKind); }
    // The next boundary after the position; its kind is kept in the last-break-kind field. Flags:
    // kBreakCharacter reports every character boundary, kBreakOpportunity break opportunities;
    // mandatory breaks and the end are always reported.
    uint32_t Next(uint8_t flags);
    uint32_t Following(uint8_t flags) { return FollowingWith(flags); }

protected:
    uint32_t NextWith(uint8_t flags) override { return Next(flags); }

private:
    uint8_t Prepared(uint8_t cls) const;
};

}  // namespace QZText
