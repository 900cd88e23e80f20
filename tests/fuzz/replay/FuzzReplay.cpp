// Replays every file of tests/fuzz/corpus/<harness>/ through its harness, one test per harness, so
// that the ordinary sanitizer build checks each corpus (crashes found by fuzzing stay in it).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "tests/fuzz/FuzzTarget.h"

namespace {

// Built on the first call, so Register can run from another file's static initializer before this
// file's globals are ready. The map's order makes the tests register sorted by harness name.
std::map<std::string, QZFuzz::Target>& Targets() {
    static std::map<std::string, QZFuzz::Target> targets;
    return targets;
}

class Replay : public testing::Test {
public:
    Replay(std::string name, QZFuzz::Target target) : mName(std::move(name)), mTarget(target) {}
    void TestBody() override {
        // QZ_FUZZ_CORPUS_DIR in the environment replays another set of corpora.
        const char* other = std::getenv("QZ_FUZZ_CORPUS_DIR");
        const std::filesystem::path folder = std::filesystem::path(other ? other : QZ_FUZZ_CORPUS_DIR) / mName;
        std::vector<std::filesystem::path> files;
        std::error_code error;
        // With the error code given, a folder that cannot be opened yields no entries instead of
        // throwing, and the assertion on empty files then fails the test.
        for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
            if (entry.is_regular_file()) files.push_back(entry.path());
        }
        // Directory order is unspecified; sorting makes each run replay the files in the same
        // order.
        std::sort(files.begin(), files.end());
        ASSERT_FALSE(files.empty()) << "no corpus in " << folder;
        for (const auto& file : files) {
            SCOPED_TRACE(file.string());
            std::ifstream in(file, std::ios::binary);
            const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            mTarget(bytes.data(), bytes.size());
        }
    }

private:
    std::string mName;
    QZFuzz::Target mTarget;
};

}  // namespace

bool QZFuzz::Register(const char* name, Target target) {
    // A second registration under the same name replaces the first target.
    Targets()[name] = target;
    return true;
}

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    for (const auto& [name, target] : Targets()) {
        // Copies, because a lambda cannot portably capture structured bindings.
        const QZFuzz::Target entry = target;
        const std::string harness = name;
        // Registration has to come before RUN_ALL_TESTS; googletest deletes the Replay made by the
        // factory.
        testing::RegisterTest("FuzzCorpus", harness.c_str(), nullptr, nullptr, __FILE__, __LINE__,
                              [harness, entry]() -> testing::Test* { return new Replay(harness, entry); });
    }
    return RUN_ALL_TESTS();
}
