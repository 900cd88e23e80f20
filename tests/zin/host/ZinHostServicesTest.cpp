// The manager's extension object, the host's small services (text files, host variables, external
// commands, the date) and the Zeo classes, run by the real manager over builder movies.
#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/ZinTestHost.h"
#include "tests/zin/host/ZinHostFixture.h"
#include "tests/zin/vm/ZinVmFixture.h"
#include "zin/display/ZinAnimationTarget.h"
#include "zin/display/ZinDisplayList.h"
#include "zin/display/ZinInstance.h"
#include "zin/host/ZeoAnimation.h"
#include "zin/host/ZinHostServices.h"
#include "zin/vm/ZinArray.h"
#include "zin/vm/ZinConvert.h"
#include "zin/vm/ZinDateObject.h"
#include "zin/vm/ZinGlobals.h"
#include "zin/vm/ZinRuntimeLock.h"
#include "zin/vm/ZinToString.h"
#include "zin/vm/ZinVariables.h"

namespace {

using namespace QZTest;

MB::Constant S(const std::string& s) { return MB::Constant::String(s); }
MB::Constant I(int32_t n) { return MB::Constant::Integer(n); }

enum : uint8_t { kGetMember = 0x4E, kSetMember = 0x4F, kCallMethod = 0x52, kDefineFunction = 0x9B };

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) out.push_back(line.rfind("ZinTrace: ", 0) == 0 ? line.substr(10) : line);
    return out;
}

std::string TextOf(ZinValue* v) {
    ZinString s;
    ZinConvertText::ToString(v, s);
    return s.CStr();
}

// name.method(args...) with its result traced or dropped.
void CallMethod(MB::Code& code, const std::string& object, const std::string& method, std::vector<MB::Constant> args,
                bool trace) {
    for (auto it = args.rbegin(); it != args.rend(); ++it) code.Push({*it});
    code.Push({I(int32_t(args.size()))}).Text(0xA4, object).Push({S(method)}).Op(kCallMethod).Op(trace ? kTrace : kPop);
}

struct Recorder final : IZinManagerListener {
    std::vector<std::string> log;
    void OnButtonPressed(const char* name) override { log.push_back(std::string("pressed ") + name); }
    void OnDoneFunction() override { log.push_back("done"); }
};

class ZinHostServicesTest : public ZinHostFixture {
protected:
    void TearDown() override {
        mPrint.reset();
        if (mManager->GetState() != QZMZinManager::kStateNone) mManager->RemoveListener(&mRecorder);
        ZinHostFixture::TearDown();
    }
    // Starts the manager with the movie "Main" running in _level0 and a capturing print.
    void Run(const MB::Movie& movie) {
        ASSERT_TRUE(Start());
        mManager->AddListener(&mRecorder);
        mManager->SetShouldLoop(true);
        mPrint = std::make_unique<ZinCapturingPrint>();
        WriteMovie("Main", Archive("Main", movie));
        LoadAndRun("Main");
        ASSERT_EQ(mManager->GetState(), QZMZinManager::kStateRunning);
    }
    std::vector<std::string> Printed() {
        std::vector<std::string> lines = Lines(mPrint->Text());
        std::vector<std::string> fresh(lines.begin() + std::min(mSeen, lines.size()), lines.end());
        mSeen = lines.size();
        return fresh;
    }
    static ZinValue* Global(const char* name) { return gZinGlobalExtension->mTable.Get(ZinString(name)); }
    // Calls the native member of a registered object with the arguments.
    static void Call(const char* object, const char* native, std::vector<ZinValue*> args) {
        ZinLockGuard lock;
        ZinValue* holder = Global(object);
        ASSERT_NE(holder, nullptr) << object;
        ZinValue* member = holder->GetMember(holder, ZinString(native));
        ASSERT_TRUE(member && member->IsLiveType(kZinTypeNativeFunction)) << native;
        ZinCallNative(static_cast<ZinNativeFunction*>(member)->mCallback, holder, std::move(args));
    }
    static ZinValue* Root() { return ZinGetLevel(0); }
    static ZinValue* Clip(const char* path) { return ZinResolvePath(Root(), nullptr, ZinString(path)); }
    static float Number(ZinValue* object, const char* name) { return ZinToNumber(ZinGetVariable(object, name)); }

    Recorder mRecorder;
    std::unique_ptr<ZinCapturingPrint> mPrint;
    size_t mSeen = 0;
};

TEST_F(ZinHostServicesTest, ManagerObjectVariablesAndCommands) {
    MB::Movie movie(320, 480, 33);
    const int32_t menu = movie.AddSprite();
    movie.RootFrames().resize(3);
    MB::Code first;
    CallMethod(first, "ZinManagerExtObject", "OnButtonPressed", {S("play")}, false);
    CallMethod(first, "ZinManagerExtObject", "OnButtonPressed", {}, false);
    CallMethod(first, "ZinManagerExtObject", "OnButtonPressed", {I(7)}, false);
    CallMethod(first, "ZinManagerExtObject", "ShouldLoop", {}, true);
    CallMethod(first, "ZinManagerExtObject", "OnEnterFunction", {}, true);
    for (const char* name : {"in_zin", "gPlatform", "score"}) first.Text(0xA4, "extern").Push({S(name)}).Op(kGetMember).Op(kTrace);
    first.Text(0xA4, "extern").Push({S("setinputroot"), S("_root.menu")}).Op(kSetMember);
    first.End();
    MB::Code second;
    second.Text(0xA4, "extern").Push({S("setinputroot"), S("void")}).Op(kSetMember);
    second.Text(0xA4, "extern").Push({S("do_random_loading"), I(1)}).Op(kSetMember);
    second.Text(0xA4, "extern").Push({S("unknown"), S("x")}).Op(kSetMember);
    CallMethod(second, "ZinManagerExtObject", "OnDoneFunction", {}, false);
    second.End();
    movie.RootFrames()[0].Place2(Named(menu, 1, "menu")).DoAction(first);
    movie.RootFrames()[1].DoAction(second);
    movie.RootFrames()[2].DoAction(MB::Code().Op(0x07).End());  // stop
    Run(movie);
    ZinAnimationTarget* target = ZinCurrentTarget();
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->mInputMask, Clip("_root.menu"));
    EXPECT_NE(target->mInputMask, nullptr);
    EXPECT_EQ(Printed(), (std::vector<std::string>{"true", "", "1", "", "<value of 'score'>",
                                                   "external command: setinputroot('_root.menu')"}));
    EXPECT_EQ(mRecorder.log, (std::vector<std::string>{"pressed play", "pressed 7"}));
    mManager->Update(33);
    EXPECT_EQ(target->mInputMask, nullptr);
    EXPECT_EQ(Printed(), (std::vector<std::string>{"external command: setinputroot('void')",
                                                   "external command: do_random_loading('1')",
                                                   "external command: unknown('x')"}));
    EXPECT_EQ(mRecorder.log.back(), "done");
    // The four objects are registered in order with their members.
    for (const char* name : {"ZinManagerExtObject", "ZeoBoundingBox", "ZeoAnimation", "ZeoUtil"}) {
        EXPECT_TRUE(Global(name) && Global(name)->IsLiveType(kZinTypeExtension)) << name;
    }
    EXPECT_EQ(Global("ZeoUtil")->GetPropertyTable()->Count(), 0u);
    EXPECT_EQ(Global("ZeoAnimation")->GetPropertyTable()->Count(), 8u);
}

TEST_F(ZinHostServicesTest, TextFilesOfTheMovieFolder) {
    ASSERT_TRUE(Start());
    const std::vector<std::pair<std::string, std::vector<uint8_t>>> files = {
        {"utf16.txt", {0xFF, 0xFE, 0x41, 0x00, 0xE9, 0x00, 0xAC, 0x20}},
        {"pair.txt", {0xFF, 0xFE, 0x3D, 0xD8, 0x00, 0xDE, 0x21, 0x00}},
        {"lone.txt", {0xFF, 0xFE, 0x00, 0xD8, 0x41, 0x00, 0x00, 0xDC}},
        {"odd.txt", {0xFF, 0xFE, 0x41, 0x00, 0x42}},
        {"bom.txt", {0xEF, 0xBB, 0xBF, 'a', 'b', 'c'}},
        {"plain.txt", {'x', '=', '1'}},
    };
    MakeFolder("MainBundle/flash/texts");
    for (const auto& [name, bytes] : files) WriteBundleFile("MainBundle/flash/texts/" + name, bytes);
    WriteBundleFile("MainBundle/secret", {'s'});
    ZinLockGuard lock;
    auto load = [](const char* path) { return TextOf(gZinHostCallbacks.LoadTextFile(path)); };
    // Python's decoders give the reference texts (errors replaced, as for a lone surrogate).
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        std::string hex;
        for (uint8_t b : bytes) {
            char h[3];
            std::snprintf(h, sizeof(h), "%02x", b);
            hex += h;
        }
        const CommandResult python = RunCommand(
            {Python(), "-c",
             "import sys; b = bytes.fromhex(sys.argv[1])\n"
             "t = b[2:len(b) - (len(b) - 2) % 2].decode('utf-16-le', 'replace') if b[:2] == b'\\xff\\xfe' else "
             "b.decode('utf-8-sig')\n"
             "sys.stdout.buffer.write(t.encode('utf-8'))",
             hex});
        ASSERT_EQ(python.mExitCode, 0);
        EXPECT_EQ(load(("texts/" + name).c_str()), python.mOutput);
    }
    EXPECT_EQ(load("texts/utf16.txt"), "A\xC3\xA9\xE2\x82\xAC");
    EXPECT_EQ(load("texts/pair.txt"), "\xF0\x9F\x98\x80!");
    // Only names below the movie folder are read.
    for (const char* outside : {"../secret", "/etc/hostname", "texts/../../secret", "missing.txt", ""}) {
        EXPECT_EQ(load(outside), "") << outside;
    }
}

TEST_F(ZinHostServicesTest, DatesFromTheHostClock) {
    ASSERT_TRUE(Start());
    for (int attempt = 0; attempt < 2; ++attempt) {
        const CommandResult python =
            RunCommand({Python(), "-c", "import datetime; n = datetime.datetime.now(); print(n.strftime('%a'), n.month, n.day)"});
        ASSERT_EQ(python.mExitCode, 0);
        std::istringstream fields(python.mOutput);
        std::string weekday;
        int month = 0, day = 0;
        fields >> weekday >> month >> day;
        ZinLockGuard lock;
        const int32_t none[7] = {-1, -1, -1, -1, -1, -1, -1};
        ZinDateObject* date = ZinDate::Construct(none);
        ASSERT_NE(date, nullptr);
        if (date->mLocal.mDay != day) continue;  // midnight passed between the two clocks
        static const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                "Jly", "Aug", "Sep", "Oct", "Nov", "Dec"};
        const std::string text = TextOf(date);
        EXPECT_EQ(text.substr(0, 8), weekday + " " + kMonths[month - 1] + " ") << text;
        EXPECT_EQ(date->mLocal.mMonth, month - 1);
        EXPECT_EQ(date->mLocal.mWord3, ZinDate::DayOfWeek(date->mLocal.mYear, date->mLocal.mMonth, date->mLocal.mDay) + 1);
        return;
    }
    FAIL() << "the clocks kept crossing midnight";
}

}  // namespace
