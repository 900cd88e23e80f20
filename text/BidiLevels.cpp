/*
 * Resolves the class and level of each text unit in place in a paragraph's records, through passes
 * that must run in order. Resolve seeds the classes, Explicit spreads levels and turns embedding
 * codes into BN, Weak and Neutral run table-driven state machines over the classes, and Implicit
 * turns the final class into a level offset. Both machines leave units pending until a later one
 * decides their class, so they write backwards by a count and flush at the end. ResumeBidiLevels
 * replays these steps from inside a traced paragraph until its state and pending count equal the
 * traced ones.
 */
#include "text/BidiLevels.h"

#include "text/CharProperties.h"

namespace QZText {

namespace {

// Zero cannot mean "none" in the weak table, because it is the class ON, which that pass does
// assign.
constexpr uint8_t kNoChange = 0xF;

// Weak types: [state][ON L R AN EN AL NSM CS ES ET]. Action bits 0-3: the current character's new
// class, bits 4-7: the pending characters' class (0xF: none), bit 8: the character becomes pending.
constexpr uint16_t kWeakActions[20][10] = {
    {0x0FF, 0x0FF, 0x0FF, 0x0FF, 0x0F3, 0x0F2, 0x0F2, 0x0F0, 0x0F0, 0x0F0},
    {0x0FF, 0x0FF, 0x0FF, 0x0FF, 0x0F4, 0x0F2, 0x0F2, 0x0F0, 0x0F0, 0x1FF},
    {0x0FF, 0x0FF, 0x0FF, 0x0FF, 0x0F1, 0x0F2, 0x0F1, 0x0F0, 0x0F0, 0x1FF},
    {0x0FF, 0x0FF, 0x0FF, 0x0FF, 0x0F3, 0x0F2, 0x0F0, 0x0F0, 0x0F0, 0x0F0},
    {0x0FF, 0x0FF, 0x0FF, 0x0FF, 0x0F4, 0x0F2, 0x0F0, 0x0F0, 0x0F0, 0x1FF},
    {0x0FF, 0x0FF, 0x0FF, 0x0FF, 0x0F1, 0x0F2, 0x0F0, 0x0F0, 0x0F0, 0x1FF},
    {0x00F, 0x00F, 0x00F, 0x00F, 0x044, 0x002, 0x1FF, 0x000, 0x000, 0x1FF},
    {0x00F, 0x00F, 0x00F, 0x00F, 0x011, 0x002, 0x1FF, 0x000, 0x000, 0x1FF},
    {0x0FF, 0x0FF, 0x0FF, 0x0FF, 0x0F3, 0x0F2, 0x0F3, 0x1FF, 0x0F0, 0x0F0},
    {0x0FF, 0x0FF, 0x0FF, 0x0FF, 0x0F4, 0x0F2, 0x0F3, 0x1FF, 0x0F0, 0x1FF},
    {0x0FF, 0x0FF, 0x0FF, 0x0FF, 0x0F4, 0x0F2, 0x0F4, 0x1FF, 0x1FF, 0x0F4},
    {0x0FF, 0x0FF, 0x0FF, 0x0FF, 0x0F1, 0x0F2, 0x0F3, 0x1FF, 0x0F0, 0x1FF},
    {0x0FF, 0x0FF, 0x0FF, 0x0FF, 0x0F1, 0x0F2, 0x0F1, 0x1FF, 0x1FF, 0x0F1},
    {0x00F, 0x00F, 0x00F, 0x03F, 0x033, 0x002, 0x000, 0x000, 0x000, 0x000},
    {0x00F, 0x00F, 0x00F, 0x03F, 0x004, 0x002, 0x000, 0x000, 0x000, 0x10F},
    {0x00F, 0x00F, 0x00F, 0x00F, 0x044, 0x002, 0x000, 0x000, 0x000, 0x10F},
    {0x00F, 0x00F, 0x00F, 0x03F, 0x001, 0x002, 0x000, 0x000, 0x000, 0x10F},
    {0x00F, 0x00F, 0x00F, 0x00F, 0x011, 0x002, 0x000, 0x000, 0x000, 0x10F},
    {0x0FF, 0x0FF, 0x0FF, 0x0FF, 0x0F4, 0x0F2, 0x0F4, 0x0F0, 0x0F0, 0x0F4},
    {0x0FF, 0x0FF, 0x0FF, 0x0FF, 0x0F1, 0x0F2, 0x0F1, 0x0F0, 0x0F0, 0x0F1},
};
// The next state, indexed like kWeakActions. Units are waiting in states 6, 7 and 13 to 17; an
// action that makes a unit pending has to lead into one of these, since the other rows never give
// waiting units a class. Change the two tables together.
constexpr uint8_t kWeakStates[20][10] = {
    {3, 2, 1, 8, 8, 0, 0, 3, 3, 3},       {4, 2, 1, 9, 10, 0, 1, 4, 4, 6},     {5, 2, 1, 11, 12, 0, 2, 5, 5, 7},
    {3, 2, 1, 8, 8, 0, 3, 3, 3, 3},       {4, 2, 1, 9, 10, 0, 4, 4, 4, 6},     {5, 2, 1, 11, 12, 0, 5, 5, 5, 7},
    {4, 2, 1, 9, 10, 0, 6, 4, 4, 6},      {5, 2, 1, 11, 12, 0, 7, 5, 5, 7},    {3, 2, 1, 8, 8, 0, 8, 13, 3, 3},
    {4, 2, 1, 9, 10, 0, 9, 14, 4, 6},     {4, 2, 1, 9, 10, 0, 10, 15, 15, 18}, {5, 2, 1, 11, 12, 0, 11, 16, 5, 7},
    {5, 2, 1, 11, 12, 0, 12, 17, 17, 19}, {3, 2, 1, 8, 8, 0, 3, 3, 3, 3},      {4, 2, 1, 9, 10, 0, 4, 4, 4, 6},
    {4, 2, 1, 9, 10, 0, 4, 4, 4, 6},      {5, 2, 1, 11, 12, 0, 5, 5, 5, 7},    {5, 2, 1, 11, 12, 0, 5, 5, 5, 7},
    {4, 2, 1, 9, 10, 0, 18, 4, 4, 18},    {5, 2, 1, 11, 12, 0, 19, 5, 5, 19},
};

// Neutral types: [state][ON L R AN EN]. Bits 0-3: the current character's class (0: none), bits 4-7:
// the pending characters' (0: none, 3: the embedding direction of the level before), bit 8: pending.
constexpr uint16_t kNeutralActions[6][5] = {
    {256, 0, 0, 0, 0}, {256, 0, 0, 0, 1}, {256, 48, 32, 32, 32},
    {256, 16, 48, 48, 17}, {256, 0, 0, 0, 1}, {256, 48, 32, 32, 48},
};
// Neutrals are waiting in states 2, 3 and 5. After L, an ON moves state 1 to 3; a following L has
// action 16, which makes the ON an L, while a following R has action 48, which gives it the
// embedding direction.
constexpr uint8_t kNeutralStates[6][5] = {
    {2, 1, 0, 0, 0}, {3, 1, 0, 4, 1}, {2, 1, 0, 0, 0}, {3, 1, 0, 4, 1}, {5, 1, 0, 4, 1}, {5, 1, 0, 4, 1},
};

// Added to a level by the class [odd level][L R AN EN].
constexpr uint8_t kImplicitLevels[2][4] = {{0, 1, 2, 2}, {1, 0, 1, 1}};

uint8_t Direction(uint32_t level) { return (level & 1) ? kBidiR : kBidiL; }

// One unit of the weak types: returns the pending units' new class (kNoChange: none) and sets the
// unit's own (kNoChange: kept); pending counts the units waiting for a class.
uint8_t WeakStep(uint32_t& state, uint32_t& pending, uint8_t cls, uint8_t* own) {
    // Classes without a column count as ON, which also keeps the table index in range.
    cls = cls < 10 ? cls : uint8_t(kBidiON);
    // For R EN CS EN, the first EN leads from state 1 to 10, the CS waits in state 15 (0x1FF), and
    // the second EN has action 0x044: the CS becomes EN and the machine is back in state 10.
    const uint16_t action = kWeakActions[state][cls];
    const uint8_t pendingClass = (action >> 4) & 0xF;
    // The reset has to come before the increment below. In state 15 an ET has action 0x10F: the
    // waiting separator becomes ON, and the ET itself starts a new waiting run, so pending goes
    // from 1 to 0 and back to 1.
    if (pendingClass != kNoChange) pending = 0;
    *own = action & 0xF;
    if (action & 0x100) ++pending;
    state = kWeakStates[state][cls];
    return pendingClass;
}

// One unit of the neutral types, as WeakStep with 0 for no change (3 already the level's direction).
uint8_t NeutralStep(uint32_t& state, uint32_t& pending, uint8_t cls, uint32_t level, uint8_t* own) {
    cls = cls <= kBidiEN ? cls : uint8_t(kBidiON);
    const uint16_t action = kNeutralActions[state][cls];
    uint8_t pendingClass = (action >> 4) & 0xF;
    // As a pending class 3 is a marker, although the same number is the class AN, so it has to be
    // replaced before it can reach a record.
    if (pendingClass == 3) pendingClass = Direction(level);
    if (pendingClass) pending = 0;
    *own = action & 0xF;
    if (action & 0x100) ++pending;
    state = kNeutralStates[state][cls];
    return pendingClass;
}

uint8_t InitialClass(char16_t unit) {
    const uint8_t cls = GetBidiClass(unit);
    return cls == kBidiS || cls == kBidiWS || cls == kBidiB ? uint8_t(kBidiON) : cls;
}

// The working copy: classes and levels of one paragraph, written back into the records at the end.
class Resolver {
public:
    Resolver(CharRecord* records, uint32_t count) : mpRecords(records), mnCount(count) {}

    uint8_t Class(uint32_t i) const { return uint8_t(RecordClass(mpRecords[i])); }
    uint32_t Level(uint32_t i) const { return RecordLevel(mpRecords[i]); }
    void SetClass(uint32_t i, uint8_t cls) {
        mpRecords[i].mnPacked = (mpRecords[i].mnPacked & ~kRecordClassMask) | (uint32_t(cls) << kRecordClassShift);
    }
    void SetLevel(uint32_t i, uint32_t level) {
        if (level > kMaxBidiLevel) level = kMaxBidiLevel;  // the record has four bits for it
        mpRecords[i].mnPacked = (mpRecords[i].mnPacked & ~kRecordLevelMask) | (level << kRecordLevelShift);
    }
    // The `count` characters before `end` take `cls`.
    void SetPending(uint32_t count, uint32_t end, uint8_t cls) {
        // BN units inside the stretch are overwritten too, because the pending count includes
        // them.
        for (uint32_t i = end - count; i < end; ++i) SetClass(i, cls);
    }

    // Returns the number of characters consumed from `start`, the closing PDF included.
    uint32_t Explicit(uint32_t start, uint32_t level, uint8_t override, uint32_t nesting) {
        // A code refused for its level raises nesting above this value without a call of its own,
        // which tells its PDF from the one that closes this call.
        const uint32_t nestingAtStart = nesting;
        uint32_t end = mnCount;
        uint32_t i = start;
        for (; i < end; ++i) {
            uint8_t cls = Class(i);
            if (cls == kBidiRLE || cls == kBidiRLO || cls == kBidiLRE || cls == kBidiLRO) {
                ++nesting;
                const bool rightToLeft = cls == kBidiRLE || cls == kBidiRLO;
                // The next odd level for right to left (0 to 1, 1 to 3), the next even one for
                // left to right (0 to 2, 1 to 2). Each nested call therefore has a higher level,
                // which bounds the recursion by kMaxBidiLevel.
                const uint32_t next = rightToLeft ? (level + 1) | 1 : (level + 2) & ~1u;
                if (next <= (rightToLeft ? kMaxBidiLevel : kMaxBidiLevel - 1)) {
                    SetLevel(i, next);
                    SetClass(i, kBidiBN);
                    const uint8_t nested = cls == kBidiRLO ? kBidiR : cls == kBidiLRO ? kBidiL : kBidiON;
                    // The call returns how many units it consumed and the loop's ++i steps past
                    // the last of them. For RLE a PDF b the call starts at 1 and returns 2, so i
                    // becomes 2 and the loop goes on with b at 3.
                    i += Explicit(i + 1, next, nested, nesting);
                    --nesting;
                    continue;
                }
                cls = kBidiBN;
                SetClass(i, cls);
            } else if (cls == kBidiPDF) {
                cls = kBidiBN;
                SetClass(i, cls);
                // At nesting 0 there is nothing to close, and the PDF merely becomes a BN.
                if (nesting > 0) {
                    if (nestingAtStart < nesting) {
                        --nesting;
                    } else {
                        end = i;  // this call ends after the PDF
                    }
                }
            }
            SetLevel(i, level);
            // BN is spared by an override, so the later passes can still skip these units.
            if (cls != kBidiBN && override != kBidiON) SetClass(i, override);
        }
        return i - start;
    }

    void Weak(uint32_t baseLevel, const BidiTrace* trace) {
        // The paragraph starts as if a strong character of the base direction came before it:
        // state 1 is the one after R, state 2 the one after L.
        uint32_t state = (baseLevel & 1) ? 1 : 2;
        uint32_t level = baseLevel;
        uint32_t pending = 0;
        for (uint32_t i = 0; i < mnCount; ++i) {
            if (trace) {
                trace->mpWeakState[i] = uint8_t(state);
                trace->mpWeakPending[i] = pending;
            }
            // Level changes happen only at embedding codes, which are BN by now, so this branch is
            // the only place where the running level has to follow them.
            if (Class(i) == kBidiBN) {
                SetLevel(i, level);
                if (i + 1 == mnCount && level != baseLevel) {
                    SetClass(i, Direction(level));
                } else if (i + 1 < mnCount && level != Level(i + 1) && Class(i + 1) != kBidiBN) {
                    // The last BN before a level change acts as the run's start or end.
                    const uint32_t higher = Level(i + 1) > level ? Level(i + 1) : level;
                    // With base level 0, an RLE before a letter at level 1 gets level 1 and class
                    // R and then passes through the machine like a letter. That settles whatever
                    // was waiting on the near side of the boundary.
                    SetLevel(i, higher);
                    SetClass(i, Direction(higher));
                    level = Level(i + 1);
                } else {
                    // Waiting units are addressed as one stretch that ends just before the current
                    // unit, so a BN within it must be counted.
                    if (pending) ++pending;
                    continue;
                }
            }
            // WeakStep may clear pending, so the count needed for writing back is taken first.
            const uint32_t waiting = pending;
            uint8_t own = kNoChange;
            const uint8_t pendingClass = WeakStep(state, pending, Class(i), &own);
            if (pendingClass != kNoChange) SetPending(waiting, i, pendingClass);
            if (own != kNoChange) SetClass(i, own);
        }
        // At the end the waiting units are settled as if a strong character of the last level's
        // direction followed.
        const uint8_t pendingClass = (kWeakActions[state][Direction(level)] >> 4) & 0xF;
        if (pendingClass != kNoChange) SetPending(pending, mnCount, pendingClass);
    }

    void Neutral(uint32_t baseLevel, const BidiTrace* trace) {
        uint32_t state = (baseLevel & 1) ? 0 : 1;
        uint32_t level = baseLevel;
        uint32_t pending = 0;
        for (uint32_t i = 0; i < mnCount; ++i) {
            if (trace) {
                // Recorded before the step. Later steps may overwrite this class, but earlier ones
                // reach only units before i, so it is still the result of the weak types.
                trace->mpWeakClass[i] = Class(i);
                trace->mpNeutralState[i] = uint8_t(state);
                trace->mpNeutralPending[i] = pending;
            }
            if (Class(i) == kBidiBN) {
                if (pending) ++pending;
                continue;
            }
            const uint32_t waiting = pending;
            uint8_t own = 0;
            if (const uint8_t resolved = NeutralStep(state, pending, Class(i), level, &own)) SetPending(waiting, i, resolved);
            if (own) SetClass(i, own);
            level = Level(i);
        }
        uint8_t own = 0;
        const uint32_t waiting = pending;
        // A closing strong unit of the last level's direction settles the neutrals still waiting;
        // its own class is dropped.
        if (const uint8_t resolved = NeutralStep(state, pending, Direction(level), level, &own)) {
            SetPending(waiting, mnCount, resolved);
        }
    }

    void Implicit() {
        for (uint32_t i = 0; i < mnCount; ++i) {
            const uint8_t cls = Class(i);
            if (cls == kBidiBN || cls < kBidiL || cls > kBidiEN) continue;
            // At level 0 an R goes to 1 and a number to 2; at level 1 an L or a number goes to 2
            // and an R stays. SetLevel caps the sum, so an L at 15 stays at 15.
            SetLevel(i, Level(i) + kImplicitLevels[Level(i) & 1][cls - 1]);
        }
    }

private:
    CharRecord* mpRecords;
    uint32_t mnCount;
};

}  // namespace

namespace {

void Resolve(uint32_t baseLevel, const char16_t* text, CharRecord* records, uint32_t count, const BidiTrace* trace) {
    if (baseLevel > kMaxBidiLevel) baseLevel = kMaxBidiLevel;
    Resolver resolver(records, count);
    bool strongRight = false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t cls = InitialClass(text[i]);
        strongRight |= cls == kBidiR || cls == kBidiAL;
        resolver.SetClass(i, cls);
    }
    // The classes written so far stay in the records, but the levels and the trace arrays are not
    // touched.
    if (!strongRight) return;
    resolver.Explicit(0, baseLevel, kBidiON, 0);
    resolver.Weak(baseLevel, trace);
    resolver.Neutral(baseLevel, trace);
    resolver.Implicit();
}

uint32_t WithClass(uint32_t packed, uint8_t cls) { return (packed & ~kRecordClassMask) | (uint32_t(cls) << kRecordClassShift); }

}  // namespace

void ResolveBidiLevels(uint32_t baseLevel, const char16_t* text, CharRecord* records, uint32_t count) {
    Resolve(baseLevel, text, records, count, nullptr);
}

void TraceBidiLevels(uint32_t baseLevel, const char16_t* text, CharRecord* records, uint32_t count, const BidiTrace& trace) {
    Resolve(baseLevel, text, records, count, &trace);
}

int32_t ResumeBidiLevels(uint32_t baseLevel, const char16_t* text, const CharRecord* traced, const BidiTrace& trace,
                         uint32_t start, uint32_t count, CharRecord* out, uint32_t capacity) {
    if (baseLevel > kMaxBidiLevel) baseLevel = kMaxBidiLevel;
    // start must not exceed count, or the unsigned difference wraps.
    const uint32_t units = count - start;
    const auto setClass = [out](uint32_t i, uint8_t cls) { out[i].mnPacked = WithClass(out[i].mnPacked, cls); };
    const auto setPending = [&](uint32_t waiting, uint32_t end, uint8_t cls) {
        for (uint32_t k = end - waiting; k < end; ++k) setClass(k, cls);
    };
    // Without embedding codes every unit stays at the base level, so BN units only wait.
    uint32_t state = (baseLevel & 1) ? 1 : 2, pending = 0, met = units;
    for (uint32_t i = 0; i < units; ++i) {
        // Pending has to match as well as the state, so that the same units wait in both runs. For
        // EN R at base level 0, a fresh start goes through states 2, 12 and 1, while a traced run
        // arriving after an R goes through 1, 10 and 1: they meet at the third unit.
        if (i > 0 && state == trace.mpWeakState[start + i] && pending == trace.mpWeakPending[start + i]) {
            met = i;
            break;
        }
        // Tested after the meeting point, so meeting exactly at capacity still succeeds. On -1 the
        // units already written to out remain there.
        if (i == capacity) return -1;
        out[i] = traced[start + i];
        const uint8_t cls = InitialClass(text[start + i]);
        out[i].mnPacked = WithClass(out[i].mnPacked, cls);
        if (cls == kBidiBN) {
            if (pending) ++pending;
            continue;
        }
        const uint32_t waiting = pending;
        uint8_t own = kNoChange;
        const uint8_t pendingClass = WeakStep(state, pending, cls, &own);
        if (pendingClass != kNoChange) setPending(waiting, i, pendingClass);
        if (own != kNoChange) setClass(i, own);
    }
    if (met == units) {
        const uint8_t pendingClass = (kWeakActions[state][Direction(baseLevel)] >> 4) & 0xF;
        if (pendingClass != kNoChange) setPending(pending, units, pendingClass);
    } else {
        // The units still waiting at the meeting point get their class from a later unit that both
        // runs share, so the traced result is taken for them.
        for (uint32_t k = met - pending; k < met; ++k) setClass(k, trace.mpWeakClass[start + k]);
    }
    const uint32_t weakMet = met;
    state = (baseLevel & 1) ? 0 : 1;
    pending = 0;
    met = units;
    for (uint32_t i = 0; i < units; ++i) {
        // Before weakMet the classes going into this machine may differ from the traced ones, so
        // equal states there would prove nothing.
        if (i >= weakMet && i > 0 && state == trace.mpNeutralState[start + i] && pending == trace.mpNeutralPending[start + i]) {
            met = i;
            break;
        }
        // From weakMet on the weak classes equal the traced ones and are fetched only as this loop
        // needs them, again within capacity.
        if (i >= weakMet) {
            if (i == capacity) return -1;
            out[i] = traced[start + i];
            out[i].mnPacked = WithClass(out[i].mnPacked, trace.mpWeakClass[start + i]);
        }
        const uint8_t cls = uint8_t(RecordClass(out[i]));
        if (cls == kBidiBN) {
            if (pending) ++pending;
            continue;
        }
        const uint32_t waiting = pending;
        uint8_t own = 0;
        if (const uint8_t resolved = NeutralStep(state, pending, cls, baseLevel, &own)) setPending(waiting, i, resolved);
        if (own) setClass(i, own);
    }
    if (met == units) {
        uint8_t own = 0;
        const uint32_t waiting = pending;
        if (const uint8_t resolved = NeutralStep(state, pending, Direction(baseLevel), baseLevel, &own)) {
            setPending(waiting, units, resolved);
        }
        pending = 0;
    }
    const uint32_t own = met - pending;  // the units still waiting resolve as in the traced run
    // The same step as Implicit, with the base level as the level of every unit.
    for (uint32_t i = 0; i < own; ++i) {
        uint32_t level = baseLevel;
        const uint8_t cls = uint8_t(RecordClass(out[i]));
        if (cls != kBidiBN && cls >= kBidiL && cls <= kBidiEN) level += kImplicitLevels[level & 1][cls - 1];
        if (level > kMaxBidiLevel) level = kMaxBidiLevel;
        out[i].mnPacked = (out[i].mnPacked & ~kRecordLevelMask) | (level << kRecordLevelShift);
    }
    return int32_t(own);
}

}  // namespace QZText
