// Zip archives from memory: every member extracted into a fresh folder (nothing may land outside
// it, no symbolic link may be made) and read back by name; with the extraction twice, so that
// existing files are met too.
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/archive/Satchel.h"
#include "core/archive/ZipUtil.h"
#include "tests/fuzz/FuzzTarget.h"

namespace {

namespace fs = std::filesystem;

// A folder removed with what it holds; its "target" is where members go.
class Scratch {
public:
    Scratch() {
        char pattern[] = "/tmp/qz-fuzz-zip-XXXXXX";
        if (mkdtemp(pattern)) mRoot = pattern;
    }
    ~Scratch() {
        std::error_code error;
        if (!mRoot.empty()) fs::remove_all(mRoot, error);
    }
    const std::string& Root() const { return mRoot; }

private:
    std::string mRoot;
};

class Quiet final : public SatchelDelegate {
public:
    void ErrorMessage(const std::string&) override {}
};

}  // namespace

QZ_FUZZ_TARGET(zip) {
    Scratch scratch;
    if (scratch.Root().empty()) return 0;
    const std::string target = scratch.Root() + "/target";
    Quiet quiet;
    std::vector<std::string> names;
    for (const bool overWrite : {false, true}) {
        Satchel satchel;
        satchel.SetDelegate(&quiet);
        if (!satchel.UnzipOpenData(data, size)) break;
        satchel.UnzipFileTo(target, overWrite);
        satchel.UnzipCloseFile();
    }
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(scratch.Root(), error)) {
        if (entry.path().filename() != "target") __builtin_trap();  // written outside the target
    }
    for (auto it = fs::recursive_directory_iterator(target, fs::directory_options::none, error);
         it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (error) break;
        if (it->is_symlink()) __builtin_trap();  // a link made by the extraction
        if (it->is_regular_file() && names.size() < 16) names.push_back(fs::relative(it->path(), target).string());
    }
    names.push_back("missing.txt");
    ZipUtil util;
    for (const std::string& name : names) {
        const auto bytes = util.GetFileData(data, size, name.c_str());
        if (bytes) (void)bytes->size();
    }
    util.CloseAndDeleteFile();
    return 0;
}
