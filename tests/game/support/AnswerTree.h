#pragma once
// A game-server answer parsed into a tree for one test: a fixture of tests/data/game or a text.
// The tree reads the text in place, so the object never moves.

#include <string>

#include "core/json/JsonTree.h"
#include "tests/support/TestSupport.h"

namespace QZTest {

class AnswerTree {
public:
    static AnswerTree FromFixture(const char* name) {
        const auto bytes = ReadFileBytes(Joined({QZ_TEST_DATA_DIR, "/game/", name}));
        return AnswerTree(std::string(bytes.begin(), bytes.end()));
    }
    explicit AnswerTree(std::string text) : mText(std::move(text)) {
        JsonTree::Parse(&mpRoot, mText.c_str(), uint32_t(mText.size()));
    }
    ~AnswerTree() { JsonTree::Node::Release(&mpRoot); }
    AnswerTree(const AnswerTree&) = delete;
    AnswerTree& operator=(const AnswerTree&) = delete;

    const JsonTree::Node* Root() const { return mpRoot; }

private:
    std::string mText;
    JsonTree::Node* mpRoot = nullptr;
};

}  // namespace QZTest
