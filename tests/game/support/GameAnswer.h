#pragma once
// A game-server answer parsed into a tree for one test: a fixture of tests/data/game or a text.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/json/JsonTree.h"
#include "tests/support/TestSupport.h"

namespace QZTest {

class GameAnswer {
public:
    // The fixture file `name` of tests/data/game.
    static GameAnswer Fixture(const char* name) {
        const auto bytes = ReadFileBytes(Joined({QZ_TEST_DATA_DIR, "/game/", name}));
        return GameAnswer(std::string(bytes.begin(), bytes.end()));
    }
    // The text of the fixture `name` with the first `from` replaced by `to` (a test failure when
    // the fixture does not hold it).
    static std::string EditedFixture(const char* name, const std::string& from, const std::string& to) {
        std::string text = Fixture(name).Text();
        const size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << name << ": " << from;
        if (at != std::string::npos) text.replace(at, from.size(), to);
        return text;
    }
    explicit GameAnswer(std::string text) : mText(std::move(text)) {
        JsonTree::Parse(&mpRoot, mText.c_str(), uint32_t(mText.size()));
    }
    ~GameAnswer() { JsonTree::Node::Release(&mpRoot); }
    GameAnswer(GameAnswer&& other) noexcept : mText(std::move(other.mText)), mpRoot(other.mpRoot) { other.mpRoot = nullptr; }
    GameAnswer(const GameAnswer&) = delete;
    GameAnswer& operator=(const GameAnswer&) = delete;
    GameAnswer& operator=(GameAnswer&&) = delete;

    const JsonTree::Node* Root() const { return mpRoot; }
    const std::string& Text() const { return mText; }

private:
    std::string mText;
    JsonTree::Node* mpRoot = nullptr;
};

}  // namespace QZTest
