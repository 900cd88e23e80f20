#pragma once
// Reading the Unicode Character Database's files (Debian's unicode-data) in conformance tests: a
// missing file fails the test.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace QZTextTest {

inline const std::string kUcd = "/usr/share/unicode/";

// The lines of a file without comments, empty lines dropped; fails the test when it cannot be read.
inline std::vector<std::string> ReadDataLines(const std::string& path) {
    std::ifstream in(path);
    EXPECT_TRUE(in.good()) << "cannot read " << path << " (Debian's unicode-data)";
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        const size_t hash = line.find('#');
        if (hash != std::string::npos) line.resize(hash);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) line.pop_back();
        if (!line.empty()) lines.push_back(line);
    }
    return lines;
}

inline std::string Trim(const std::string& text) {
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// A property file's value for every BMP code point ("" where it names none).
inline std::vector<std::string> ReadBmpProperty(const std::string& path) {
    std::vector<std::string> values(0x10000);
    for (const std::string& line : ReadDataLines(path)) {
        const size_t semi = line.find(';');
        if (semi == std::string::npos) continue;
        const std::string range = Trim(line.substr(0, semi));
        const uint32_t first = std::stoul(range, nullptr, 16);
        const size_t dots = range.find("..");
        const uint32_t last = dots == std::string::npos ? first : std::stoul(range.substr(dots + 2), nullptr, 16);
        const std::string value = Trim(line.substr(semi + 1));
        for (uint32_t c = first; c <= last && c < 0x10000; ++c) values[c] = value;
    }
    return values;
}

// Hexadecimal code points separated by spaces (or by the test files' break marks).
inline std::vector<uint32_t> CodePoints(const std::string& text) {
    std::vector<uint32_t> points;
    std::istringstream in(text);
    for (std::string word; in >> word;) {
        if (word.find_first_not_of("0123456789ABCDEFabcdef") == std::string::npos) points.push_back(std::stoul(word, nullptr, 16));
    }
    return points;
}

}  // namespace QZTextTest
