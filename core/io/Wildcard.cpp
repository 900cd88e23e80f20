#include "core/io/Wildcard.h"

#include "core/runtime/Strings.h"

#include <cstddef>

namespace QZ::IO {

namespace {

// Give up: no later start of any '*' can match. A '*' that tried every start it can reach gives
// up, so an earlier '*' never tries again: each star is backtracked only while it is the last one
// reached, which keeps the match linear in practice. With kWildcardPathName the separators of the
// pattern meet those of the name in order (nothing else matches one), so a '*' stopped by a
// separator gives up as it does at the end of the name.
enum class Outcome { kMatch, kNoMatch, kGiveUp };

struct Matcher {
    const char16_t* mpNameStart;
    uint32_t mnFlags;
    char16_t mSeparator;
    bool mbEscapes;

    bool Has(uint32_t flag) const { return (mnFlags & flag) != 0; }
    bool StopsWildcards(const char16_t* n) const { return *n == mSeparator && Has(kWildcardPathName); }
    unsigned Fold(char16_t c) const { return Has(kWildcardCaseFold) ? QZ::StdC::FoldCase16(c) : c; }

    bool IsLeadingPeriod(const char16_t* n) const {
        return *n == u'.' && Has(kWildcardPeriod) &&
               (n == mpNameStart || (Has(kWildcardPathName) && n[-1] == mSeparator));
    }

    // Matches the set after '[' against c; moves `p` past the closing ']'. False when the pattern
    // ends inside the set.
    bool MatchSet(const char16_t*& p, char16_t c, bool& inSet) const {
        const bool negate = *p == u'!' || *p == u'^';
        if (negate) ++p;
        const unsigned test = Fold(c);
        bool found = false;
        for (;;) {
            char16_t first = *p++;
            if (first == u']') break;
            if (mbEscapes && first == u'\\') first = *p++;
            if (first == 0) return false;
            if (p[0] == u'-' && p[1] != 0 && p[1] != u']') {
                p += 1;
                char16_t last = *p++;
                if (mbEscapes && last == u'\\') last = *p++;
                if (last == 0) return false;
                if (Fold(first) <= test && test <= Fold(last)) found = true;
            } else if (Fold(first) == test) {
                found = true;
            }
        }
        inSet = found != negate;
        return true;
    }

    Outcome Match(const char16_t* p, const char16_t* n) const {
        for (;;) {
            char16_t c = *p++;
            switch (c) {
                case 0:
                    return *n == 0 || (Has(kWildcardLeadingDir) && *n == mSeparator)
                               ? Outcome::kMatch
                               : Outcome::kNoMatch;
                case u'*': {
                    while (*p == u'*') ++p;
                    if (IsLeadingPeriod(n)) return Outcome::kNoMatch;
                    if (*p == 0) {
                        if (!Has(kWildcardPathName) || Has(kWildcardLeadingDir)) return Outcome::kMatch;
                        for (; *n; ++n)
                            if (*n == mSeparator) return Outcome::kGiveUp;
                        return Outcome::kMatch;
                    }
                    if (*p == mSeparator && Has(kWildcardPathName)) {
                        while (*n && *n != mSeparator) ++n;
                        if (*n == 0) return Outcome::kGiveUp;
                        break;  // the pattern's separator matches this one
                    }
                    // A literal next: the starts where it fails are passed over without a call.
                    const bool literal = *p != u'?' && *p != u'[' && !(mbEscapes && *p == u'\\');
                    const unsigned next = Fold(*p);
                    for (;; ++n) {
                        if (literal) {
                            while (*n && Fold(*n) != next && !StopsWildcards(n)) ++n;
                        }
                        if (*n == 0) return Outcome::kGiveUp;
                        const Outcome rest = Match(p, n);
                        if (rest != Outcome::kNoMatch) return rest;
                        if (StopsWildcards(n)) return Outcome::kGiveUp;
                    }
                }
                case u'?':
                    if (*n == 0 || StopsWildcards(n) || IsLeadingPeriod(n)) return Outcome::kNoMatch;
                    ++n;
                    break;
                case u'[': {
                    if (*n == 0 || StopsWildcards(n) || IsLeadingPeriod(n)) return Outcome::kNoMatch;
                    bool inSet = false;
                    if (!MatchSet(p, *n, inSet) || !inSet) return Outcome::kNoMatch;
                    ++n;
                    break;
                }
                case u'\\':
                    if (mbEscapes && *p) c = *p++;
                    [[fallthrough]];
                default:
                    if (*n != 0 && Fold(c) == Fold(*n)) {
                        ++n;
                        break;
                    }
                    if (Has(kWildcardPrefixDirs) && *n == 0 &&
                        ((c == mSeparator && n != mpNameStart) ||
                         (n == mpNameStart + 1 && *mpNameStart == mSeparator)))
                        return Outcome::kMatch;
                    return Outcome::kNoMatch;
            }
        }
    }
};

}  // namespace

bool WildcardMatch16(const char16_t* pattern, const char16_t* name, uint32_t flags) {
    if (!pattern || !name) return false;
    const bool backslashSeparates = (flags & kWildcardBackslash) != 0;
    const Matcher matcher{name, flags, backslashSeparates ? u'\\' : u'/',
                          !backslashSeparates && (flags & kWildcardNoEscape) == 0};
    return matcher.Match(pattern, name) == Outcome::kMatch;
}

}  // namespace QZ::IO
