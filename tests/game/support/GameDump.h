#pragma once
// A canonical text dump of the game state, and golden files to compare it with. Golden files live
// in tests/data/game/golden; QZ_UPDATE_GOLDEN=1 rewrites them instead of comparing.

#include <string>

namespace QZTest {

// The installed game data, game constants and lock levels, one "name: value" line each, in a fixed
// order. Secrets show only whether they are set.
std::string DumpGameState();

class GameUiRecorder;
class AppGlueRecorder;

// The recorded script calls and glue calls, one per line ("ui " or "glue " first), in order within
// each; per-frame host calls are left out.
std::string DumpEvents(const GameUiRecorder& ui, const AppGlueRecorder& glue);

// Compares `text` with the golden file `name` (a GoogleTest failure with the first differing line
// when they differ), or rewrites the file under QZ_UPDATE_GOLDEN=1.
void ExpectGolden(const std::string& name, const std::string& text);

}  // namespace QZTest
