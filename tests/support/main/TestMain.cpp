// The tests' main. CTest runs a whole suite per process ("--gtest_filter=Suite.*"); QZ_TEST_CASES,
// set by `scripts/test -R REGEX`, narrows that run to the cases whose "Suite.Case" name (or whose
// suite's name) the extended regular expression matches.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

namespace {

// GoogleTest's filter glob: '*' any run, '?' one character.
bool GlobMatches(std::string_view pattern, std::string_view name) {
    size_t p = 0, n = 0, star = std::string_view::npos, resume = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = n;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

bool AnyMatches(std::string_view patterns, std::string_view name) {
    while (true) {
        const size_t colon = patterns.find(':');
        if (GlobMatches(patterns.substr(0, colon), name)) return true;
        if (colon == std::string_view::npos) return false;
        patterns.remove_prefix(colon + 1);
    }
}

// "POSITIVE[-NEGATIVE]", each a ':'-separated list of globs; an empty positive part means '*'.
bool FilterMatches(std::string_view filter, std::string_view name) {
    const size_t dash = filter.find('-');
    const std::string_view positive = filter.substr(0, dash);
    if (!positive.empty() && !AnyMatches(positive, name)) return false;
    return dash == std::string_view::npos || !AnyMatches(filter.substr(dash + 1), name);
}

void NarrowToRequestedCases() {
    const char* wanted = std::getenv("QZ_TEST_CASES");
    if (wanted == nullptr || *wanted == '\0') return;
    std::regex pattern;
    try {
        pattern = std::regex(wanted, std::regex::extended);
    } catch (const std::regex_error&) {
        std::fprintf(stderr, "QZ_TEST_CASES: not a regular expression: %s\n", wanted);
        std::exit(2);
    }
    const std::string filter = GTEST_FLAG_GET(filter);
    std::string narrowed;
    const testing::UnitTest& unit = *testing::UnitTest::GetInstance();
    for (int s = 0; s < unit.total_test_suite_count(); ++s) {
        const testing::TestSuite& suite = *unit.GetTestSuite(s);
        const bool wholeSuite = std::regex_search(suite.name(), pattern);
        for (int t = 0; t < suite.total_test_count(); ++t) {
            const std::string name = std::string(suite.name()) + "." + suite.GetTestInfo(t)->name();
            if (!FilterMatches(filter, name)) continue;
            if (!wholeSuite && !std::regex_search(name, pattern)) continue;
            if (!narrowed.empty()) narrowed += ':';
            narrowed += name;
        }
    }
    // No case left: a filter that matches nothing, so the run passes with nothing run.
    GTEST_FLAG_SET(filter, narrowed.empty() ? std::string("-*") : narrowed);
}

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleMock(&argc, argv);
    NarrowToRequestedCases();
    return RUN_ALL_TESTS();
}
