// Writes the demo bundle the program plays: the two ini files in the bundle's folder, where the
// program reads them (no server named: the servers come from the program's options), and
// "MainBundle/" with the Info property list (its catalogue service base stands until
// --social-server names the demo's server), the DejaVu fonts and the movie "MainMenu"
// (DemoMovie.h).
//
// demo_bundle OUTPUT_FOLDER FONT_FOLDER

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tools/demobundle/DemoMovie.h"

namespace {

bool Write(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    return bool(out);
}

bool Copy(const std::string& from, const std::string& to) {
    std::ifstream in(from, std::ios::binary);
    if (!in) return false;
    std::ofstream out(to, std::ios::binary);
    out << in.rdbuf();
    return bool(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: demo_bundle OUTPUT_FOLDER FONT_FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    const std::string bundle = folder + "/MainBundle";
    const std::string fonts = argv[2];
    mkdir(argv[1], 0755);
    mkdir(bundle.c_str(), 0755);
    mkdir((bundle + "/flash").c_str(), 0755);
    const std::vector<uint8_t> archive = DemoBundle::MainMenuArchive();
    std::ofstream movie(bundle + "/flash/MainMenu.big", std::ios::binary);
    movie.write(reinterpret_cast<const char*>(archive.data()), std::streamsize(archive.size()));
    movie.close();
    const bool written =
        !archive.empty() && bool(movie) &&
        Write(folder + "/ZORBMQ.ini", "[default]\ntimeout=20\nrtimeout=5\n") &&
        Write(folder + "/QZMCore.ini", "[default]\n") &&
        Write(bundle + "/Info.plist",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<plist version=\"1.0\"><dict>\n"
              "<key>CFBundleVersion</key><string>1.0.0</string>\n"
              "<key>ServerEnvironment</key><string>live</string>\n"
              "<key>MGServerAddr</key><string>https://games.zorbmq.example</string>\n"
              "<key>CFBundleURLTypes</key><array><dict><key>CFBundleURLSchemes</key>"
              "<array><string>qz42</string><string>qz100</string></array></dict></array>\n"
              "</dict></plist>\n") &&
        Copy(fonts + "/DejaVuSans.ttf", bundle + "/DejaVuSans.ttf") &&
        Copy(fonts + "/DejaVuSans-Bold.ttf", bundle + "/DejaVuSans-Bold.ttf");
    if (!written) {
        std::fprintf(stderr, "demo_bundle: cannot write %s\n", bundle.c_str());
        return 1;
    }
    return 0;
}
