#pragma once
// Shared fixtures: temporary folders, running tools and reading files.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace QZTest {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return mPath; }
    std::string operator/(const std::string& name) const { return mPath + "/" + name; }

private:
    std::string mPath;
};

struct CommandResult {
    int mExitCode = -1;  // the exit status, or -1 when the command could not run or was killed
    std::string mOutput; // standard output
};

// Runs argv (no shell) and collects its standard output. Safe to call from several threads at once.
CommandResult RunCommand(const std::vector<std::string>& argv);

// Runs a shell command line written by the test itself (never from test data).
CommandResult RunShell(const std::string& commandLine);

std::vector<uint8_t> ReadFileBytes(const std::string& path);
// The same bytes as text, read straight into the string (a log polled many times a second).
std::string ReadFileText(const std::string& path);
bool WriteFileBytes(const std::string& path, const void* data, size_t size);
inline bool WriteFileText(const std::string& path, const std::string& text) {
    return WriteFileBytes(path, text.data(), text.size());
}

// The parts one after another. gcc 12 at -O2 warns of out-of-bounds copies that cannot happen in
// strings added to temporaries with operator+ (failing the -Werror release build); appends do not.
inline std::string Joined(std::initializer_list<std::string_view> parts) {
    size_t size = 0;
    for (std::string_view part : parts) size += part.size();
    std::string joined;
    joined.reserve(size);
    for (std::string_view part : parts) joined.append(part);
    return joined;
}

// The Python interpreter for the test peers in tools/ (Debian's, which has the python3-* modules).
std::string Python();

// Path of a file in tools/.
std::string ToolPath(const std::string& name);

}  // namespace QZTest
