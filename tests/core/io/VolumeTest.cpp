/*
 * Checks where the resource, documents and caches folders are, how volumes are listed and chosen,
 * whether a folder can be written to, and how much space is free. The folder settings are
 * process-wide: environment variables, the Set...Folder options, ExtraMountPoints and
 * MountSubPath. The Volumes fixture therefore points the XDG variables into a temporary folder
 * before each test and resets all of it afterwards. Expected paths are built from that folder, and
 * outside facts come from /proc/self/exe, `test -e` and `df`.
 */
#include "core/io/Volume.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/io/FileDirectory.h"
#include "tests/support/TestSupport.h"

using namespace QZ::IO;

namespace {

// Points the XDG folders into a temporary folder and restores the environment and the folder
// options afterwards.
class Volumes : public testing::Test {
protected:
    void SetUp() override {
        // HOME is saved although SetUp leaves it alone, because a test below changes it. An unset
        // variable is kept as nullopt, so TearDown can unset it again instead of setting it to an
        // empty string.
        for (const char* name : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "HOME"}) {
            const char* value = std::getenv(name);
            mSaved.push_back({name, value ? std::optional<std::string>(value) : std::nullopt});
        }
        setenv("XDG_DATA_HOME", (mDir / "data").c_str(), 1);
        setenv("XDG_CACHE_HOME", (mDir / "cache").c_str(), 1);
    }
    void TearDown() override {
        for (const auto& [name, value] : mSaved) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
        // A null folder drops the option, so the next test starts from the defaults again. The two
        // globals after it would otherwise carry mount points over as well.
        SetResourceFolder(nullptr);
        SetDocumentsFolder(nullptr);
        SetCachesFolder(nullptr);
        ExtraMountPoints.clear();
        MountSubPath.clear();
    }

    // Turns a failed lookup into "(none)", which no absolute path can equal, so one comparison
    // covers both the result and the path. The returned string is built before `path` goes out of
    // scope.
    static std::string SearchPath(int kind) {
        PathString path;
        return GetSearchPath(kind, path) ? path.c_str() : "(none)";
    }

    QZTest::TempDir mDir;
    std::vector<std::pair<std::string, std::optional<std::string>>> mSaved;
};

TEST_F(Volumes, FoldersDefaultToTheXdgFoldersAndTheExecutablesFolder) {
    EXPECT_EQ(SearchPath(kSearchPathDocuments), mDir / "data/zorbmq/");
    EXPECT_EQ(SearchPath(kSearchPathCaches), mDir / "cache/zorbmq/");
    EXPECT_EQ(SearchPath(3), "(none)");

    // Unset or relative XDG folders fall back to the home folder.
    setenv("HOME", (mDir / "home").c_str(), 1);
    unsetenv("XDG_DATA_HOME");
    setenv("XDG_CACHE_HOME", "relative/cache", 1);
    EXPECT_EQ(SearchPath(kSearchPathDocuments), mDir / "home/.local/share/zorbmq/");
    EXPECT_EQ(SearchPath(kSearchPathCaches), mDir / "home/.cache/zorbmq/");

    char exe[4096] = {};
    // readlink does not terminate what it writes. The zeroed buffer and the byte held back by
    // `sizeof exe - 1` make sure that a terminator follows.
    ASSERT_GT(readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
    std::string folder(exe);
    // Cuts after the last slash and keeps the slash, since the folder paths returned here end in
    // one.
    folder.erase(folder.rfind('/') + 1);
    PathString resource;
    EXPECT_TRUE(GetResourcePath(resource));
    EXPECT_EQ(resource, folder.c_str());
    PathString viaTools;
    EXPECT_TRUE(GetResourceFolderPath(viaTools));
    EXPECT_EQ(viaTools, resource);
}

TEST_F(Volumes, OptionsReplaceTheDefaults) {
    // The stored path is normalised: `.` goes, `x/..` cancels out and one trailing slash is left,
    // giving `docs/`. None of these folders has been created, so setting an option does not need
    // the folder to exist.
    EXPECT_TRUE(SetDocumentsFolder((mDir / "docs/./x/..").c_str()));
    EXPECT_TRUE(SetCachesFolder((mDir / "caches//").c_str()));
    EXPECT_TRUE(SetResourceFolder((mDir / "bundle").c_str()));
    EXPECT_EQ(SearchPath(kSearchPathDocuments), mDir / "docs/");
    EXPECT_EQ(SearchPath(kSearchPathCaches), mDir / "caches/");
    PathString resource;
    GetResourcePath(resource);
    EXPECT_EQ(resource, (mDir / "bundle/").c_str());

    // A relative folder is taken from the current folder; an empty one restores the default.
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    EXPECT_TRUE(SetResourceFolder("res"));
    GetResourcePath(resource);
    EXPECT_EQ(resource, (std::string(cwd) + "/res/").c_str());
    EXPECT_TRUE(SetDocumentsFolder(""));
    EXPECT_EQ(SearchPath(kSearchPathDocuments), mDir / "data/zorbmq/");

    // A folder too long for the system's path buffers is refused and changes nothing.
    EXPECT_FALSE(SetCachesFolder(("/" + std::string(1100, 'c')).c_str()));
    EXPECT_EQ(SearchPath(kSearchPathCaches), mDir / "caches/");
}

TEST_F(Volumes, DocumentsPathIsCreated) {
    PathString documents;
    EXPECT_TRUE(GetDocumentsPath(documents));
    EXPECT_EQ(documents, (mDir / "data/zorbmq/").c_str());
    EXPECT_TRUE(DirectoryExists(documents.c_str()));
}

TEST_F(Volumes, VolumePathTakesTheFirstWritableVolumeAndCreatesIt) {
    // The marker text shows that a lookup with no candidate volume leaves the output alone. That
    // differs from a lookup whose candidates all fail, which leaves the last path tried, as the
    // end of this test checks.
    PathString path("unchanged");
    EXPECT_FALSE(GetVolumePath(kVolumeMountPoint, path));  // no extra mount points
    EXPECT_FALSE(GetVolumePath(kVolumeReserved2 | kVolumeReserved4, path));
    EXPECT_EQ(path, "unchanged");

    EXPECT_FALSE(DirectoryExists((mDir / "cache").c_str()));
    // Caches wins over documents when both are asked for, following the order of the volume list
    // and not the order of the flags.
    EXPECT_TRUE(GetVolumePath(kVolumeCaches | kVolumeDocuments, path));
    EXPECT_EQ(path, (mDir / "cache/zorbmq/").c_str());
    EXPECT_TRUE(DirectoryExists(path.c_str()));

    EXPECT_TRUE(GetVolumePath(kVolumeDocuments, path));
    EXPECT_EQ(path, (mDir / "data/zorbmq/").c_str());

    // A caches folder that cannot be created gives way to the next writable volume.
    ASSERT_TRUE(QZTest::WriteFileText(mDir / "blocked", "a file"));
    SetCachesFolder((mDir / "blocked/caches").c_str());
    EXPECT_TRUE(GetVolumePath(kVolumeCaches | kVolumeDocuments, path));
    EXPECT_EQ(path, (mDir / "data/zorbmq/").c_str());
    EXPECT_FALSE(GetVolumePath(kVolumeCaches, path));
    EXPECT_EQ(path, (mDir / "blocked/caches/").c_str());  // the last one tried
}

TEST_F(Volumes, ListHoldsCachesDocumentsThenMountPoints) {
    ASSERT_EQ(mkdir((mDir / "mnt").c_str(), 0777), 0);
    ASSERT_EQ(mkdir((mDir / "mnt/sub").c_str(), 0777), 0);
    // This mount point is never created, so it is left out of the list: with it and the reserved
    // flag adding nothing, three entries remain.
    ExtraMountPoints.push_back(PathString((mDir / "missing").c_str()));
    ExtraMountPoints.push_back(PathString((mDir / "mnt").c_str()));
    MountSubPath = "sub";

    VolumeList list;
    // The flags are given in a different order from the expected entries, as the order of the list
    // is fixed.
    ASSERT_TRUE(BuildVolumeList(list, kVolumeMountPoint | kVolumeDocuments | kVolumeCaches | kVolumeReserved2));
    ASSERT_EQ(list.size(), 3u);
    struct Expected {
        uint32_t type;
        int medium;
        int exists;
        std::string path;
        std::string mountPath;
    };
    // For a mount point, mPath includes MountSubPath while mMountPath is the bare mount point; the
    // other two kinds have an empty mMountPath. An exists value of 0 also shows that building the
    // list does not create the caches and documents folders.
    const Expected expected[] = {
        {kVolumeCaches, kMediumCaches, 0, mDir / "cache/zorbmq/", ""},
        {kVolumeDocuments, kMediumDocuments, 0, mDir / "data/zorbmq/", ""},
        {kVolumeMountPoint, kMediumMountPoint, 1, mDir / "mnt/sub/", mDir / "mnt/"},
    };
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(list[i].mnType, expected[i].type);
        EXPECT_EQ(list[i].mnMedium, expected[i].medium);
        EXPECT_EQ(list[i].mnExists, expected[i].exists);
        EXPECT_EQ(list[i].mPath, expected[i].path.c_str());
        EXPECT_EQ(list[i].mMountPath, expected[i].mountPath.c_str());
        EXPECT_EQ(list[i].mnStatus1, 1);
        EXPECT_EQ(list[i].mnStatus2, 1);
        // This is 1 even for the two folders that do not exist yet, although IsVolumeWritable
        // returns false for a missing folder, so here the flag does not mean that a probe
        // succeeded.
        EXPECT_EQ(list[i].mnWritable, 1);
    }
    EXPECT_FALSE(QZTest::RunCommand({"test", "-e", mDir / "mnt/QZMIOWriteTest2011"}).mExitCode == 0);

    const Volume fresh;
    EXPECT_EQ(fresh.mnType, kVolumeNone);
    EXPECT_EQ(fresh.mnWritable, -1);
    EXPECT_EQ(fresh.mnMedium, kMediumMountPoint);
}

// Probes `folder` as the unprivileged user when the test runs as root (root writes anywhere), in a
// child process. Nothing when privileges cannot be dropped here.
std::optional<bool> ProbeAsUser(const std::string& folder) {
    if (geteuid() != 0) return IsVolumeWritable(folder.c_str());
    // Giving up root cannot be undone in this process, so a child does it and the test itself
    // keeps its rights for the clean-up and the later tests.
    const pid_t child = fork();
    if (child == 0) {
        // The group has to go first: once setuid has dropped root, the process may no longer
        // change its group.
        const bool dropped = setgid(65534) == 0 && setuid(65534) == 0;
        // The answer travels in the exit code: 2 when privileges could not be dropped, 1 for
        // writable, 0 for not. _exit skips the exit handlers and buffered output inherited from
        // the parent, which would otherwise run or print twice.
        _exit(!dropped ? 2 : IsVolumeWritable(folder.c_str()) ? 1 : 0);
    }
    int status = 0;
    // WEXITSTATUS has a meaning only after a normal exit, so WIFEXITED is tested before it. A
    // child killed by a signal thus counts as no answer, not as "not writable".
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) == 2)
        return std::nullopt;
    return WEXITSTATUS(status) == 1;
}

TEST_F(Volumes, WritabilityProbeLeavesNoFile) {
    const std::string writable = mDir / "writable";
    const std::string readOnly = mDir / "read-only";
    // The unprivileged user must be able to pass through the temporary folder to reach the two
    // folders below. Without search permission here both probes would fail, whatever the modes of
    // those folders.
    ASSERT_EQ(chmod(mDir.Path().c_str(), 0755), 0);
    ASSERT_EQ(mkdir(writable.c_str(), 0777), 0);
    // mkdir filters its mode through the umask, so 0777 would become 0755 under a umask of 022.
    // chmod sets the bits exactly and lets the other user write.
    ASSERT_EQ(chmod(writable.c_str(), 0777), 0);
    ASSERT_EQ(mkdir(readOnly.c_str(), 0555), 0);

    EXPECT_TRUE(IsVolumeWritable((writable + "/").c_str()));
    EXPECT_FALSE(IsVolumeWritable((mDir / "missing").c_str()));
    EXPECT_FALSE(IsVolumeWritable("/proc/"));  // read-only even for root
    EXPECT_FALSE(IsVolumeWritable(""));

    const std::optional<bool> asUserWritable = ProbeAsUser(writable);
    const std::optional<bool> asUserReadOnly = ProbeAsUser(readOnly);
    // Checked before the possible skip below, so leftover probe files are caught even where the
    // unprivileged probes could not run.
    for (const std::string& folder : {writable, readOnly})
        EXPECT_NE(QZTest::RunCommand({"test", "-e", folder + "/QZMIOWriteTest2011"}).mExitCode, 0);
    if (!asUserWritable || !asUserReadOnly) GTEST_SKIP() << "cannot run as an unprivileged user here";
    EXPECT_TRUE(*asUserWritable);
    EXPECT_FALSE(*asUserReadOnly);
}

// Returns the bytes available to ordinary users according to df, or 0 if df fails or prints no
// second line. The output is a heading line followed by the number; parsing starts at the line
// break, which strtoull skips along with any padding.
uint64_t DfAvailable(const std::string& path) {
    const QZTest::CommandResult df = QZTest::RunCommand({"df", "-B1", "--output=avail", path});
    const size_t line = df.mOutput.find('\n');
    return df.mExitCode == 0 && line != std::string::npos ? std::strtoull(df.mOutput.c_str() + line, nullptr, 10)
                                                          : 0;
}

TEST_F(Volumes, FreeSpaceIsWhatDfShows) {
    EXPECT_EQ(GetDocumentsFreeSpace(), 0u);  // the folder does not exist yet: unknown
    PathString documents;
    ASSERT_TRUE(GetDocumentsPath(documents));

    // Other processes write to the same disk: compare while the figure holds still.
    bool agreed = false;
    uint64_t ours = 0, reference = 0;
    for (int attempt = 0; attempt < 20 && !agreed; ++attempt) {
        ours = GetDocumentsFreeSpace();
        reference = DfAvailable(documents.c_str());
        // df's figure must lie between two equal readings of ours. A write to the disk that
        // changes the figure in the middle makes the round fail, and it is tried again, up to 20
        // times.
        agreed = ours == reference && GetDocumentsFreeSpace() == ours;
    }
    // Zero would mean that df gave no usable number, and the comparison would prove nothing.
    ASSERT_GT(reference, 0u);
    if (!agreed) {
        // Both values are unsigned, so the smaller is taken from the larger to keep the difference
        // from wrapping. On a busy disk a gap below 64 MiB, 67108864 bytes, is accepted.
        const uint64_t gap = ours > reference ? ours - reference : reference - ours;
        EXPECT_LT(gap, 64ull << 20) << ours << " vs df " << reference;
    }
}

}  // namespace
