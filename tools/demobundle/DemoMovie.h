#pragma once
// The demo's movie "MainMenu" (see DemoMovie.cpp for its screens), for the demo bundle and the
// benchmarks that play it.

#include <cstdint>
#include <vector>

namespace DemoBundle {

// The movie's record, constant and geometry images.
struct MainMenuImages {
    std::vector<uint8_t> mRecord;
    std::vector<uint8_t> mConstants;
    std::vector<uint8_t> mGeometry;
};
bool BuildMainMenu(MainMenuImages& images);

// "MainMenu.big": the three images as the archive's members.
std::vector<uint8_t> MainMenuArchive();

}  // namespace DemoBundle
