// The manager's extension object, the host's small services (text files, host variables, external
// commands, the date) and the Zeo classes, run by the real manager over builder movies.
#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/ZinTestHost.h"
#include "tests/zin/display/ZinMovieHost.h"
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


enum : uint8_t { kGetMember = 0x4E, kSetMember = 0x4F, kCallMethod = 0x52, kDefineFunction = 0x9B };

std::vector<std::string> Lines(const std::string& text) { return QZTest::ZinTraceLines(text); }

// Gives -1 when isInBound is absent or not an integer, which keeps "nothing was written" apart
// from a written 0.
int ZeoMembersInt(ZinValue* result) {
    ZinValue* v = ZinGetVariable(result, "isInBound");
    return v && v->IsLiveType(kZinTypeInteger) ? static_cast<ZinIntegerValue*>(v)->mValue : -1;
}

std::string ZinHostServicesTextOf(ZinValue* v) {
    ZinString s;
    ZinConvertText::ToString(v, s);
    return s.CStr();
}

// name.method(args...) with its result traced or dropped.
void CallMethod(MB::Code& code, const std::string& object, const std::string& method, std::vector<MB::Constant> args,
                bool trace) {
    // Arguments go on in reverse so that the first one ends up on top. For {a, b} the stack grows
    // as b, a, 2, object, method name.
    for (auto it = args.rbegin(); it != args.rend(); ++it) code.Push({*it});
    // The call leaves one result on the stack; tracing or popping it keeps the stack level for the
    // next call.
    code.Push({I(int32_t(args.size()))}).Text(0xA4, object).Push({S(method)}).Op(kCallMethod).Op(trace ? kTrace : kPop);
}

struct Recorder final : IZinManagerListener {
    std::vector<std::string> log;
    void OnButtonPressed(const char* name) override { log.push_back(std::string("pressed ") + name); }
    void OnDoneFunction() override { log.push_back("done"); }
};

// Run brings up a one-movie manager, Call reaches a native without any script, and Printed hands
// out what was traced since it was last asked. Together they let a test alternate between native
// calls and checks of the script's reactions.
class ZinHostServicesTest : public ZinHostFixture {
protected:
    void TearDown() override {
        mPrint.reset();
        // The listener is a member of this test, so it must be off the manager before the test
        // object goes. This also runs for tests that call Start alone and never added it.
        if (mManager->GetState() != QZMZinManager::kStateNone) mManager->RemoveListener(&mRecorder);
        ZinHostFixture::TearDown();
    }
    // Starts the manager with the movie "Main" running in _level0 and a capturing print.
    void Run(const MB::Movie& movie, int extraFrames = 0) {
        ASSERT_TRUE(Start());
        mManager->AddListener(&mRecorder);
        // The script's ShouldLoop call reads this setting back, which is where the first traced
        // "true" comes from.
        mManager->SetShouldLoop(true);
        // The print has to be in place before the movie loads, because the first frame's script
        // already traces while LoadAndRun is updating.
        mPrint = std::make_unique<ZinCapturingPrint>();
        WriteMovie("Main", Archive("Main", movie));
        LoadAndRun("Main");
        ASSERT_EQ(mManager->GetState(), QZMZinManager::kStateRunning);
        // New clips take their first frames.
        for (int i = 0; i < extraFrames; ++i) mManager->Update(33);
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
        // Natives work on runtime values, so the lock is held from the lookup to the end of the
        // call. Callers that already hold values do not need to take it for this.
        ZinLockGuard lock;
        ZinValue* holder = Global(object);
        ASSERT_NE(holder, nullptr) << object;
        ZinValue* member = holder->GetMember(holder, ZinString(native));
        ASSERT_TRUE(member && member->IsLiveType(kZinTypeNativeFunction)) << native;
        // The holder is passed as the object the method is called on, and the arguments keep the
        // order in which the test wrote them.
        ZinCallNative(static_cast<ZinNativeFunction*>(member)->mCallback, holder, std::move(args));
    }
    static ZinValue* Root() { return ZinGetLevel(0); }
    static ZinValue* Clip(const char* path) { return ZinResolvePath(Root(), nullptr, ZinString(path)); }
    static float Number(ZinValue* object, const char* name) { return ZinToNumber(ZinGetVariable(object, name)); }

    Recorder mRecorder;
    std::unique_ptr<ZinCapturingPrint> mPrint;
    size_t mSeen = 0;
};

// LoadAndRun stops updating once the manager runs, so after Run just the first frame's script has
// been carried out. The second frame's commands wait for the explicit Update, which lets the test
// check the input mask between the two.
TEST_F(ZinHostServicesTest, ManagerObjectVariablesAndCommands) {
    MB::Movie movie(320, 480, 33);
    const int32_t menu = movie.AddSprite();
    movie.RootFrames().resize(3);
    MB::Code first;
    CallMethod(first, "ZinManagerExtObject", "OnButtonPressed", {S("play")}, false);
    // A press without a name reaches no listener, while the number 7 in the next call arrives as
    // the text "7"; the log therefore holds two entries for three calls.
    CallMethod(first, "ZinManagerExtObject", "OnButtonPressed", {}, false);
    CallMethod(first, "ZinManagerExtObject", "OnButtonPressed", {I(7)}, false);
    CallMethod(first, "ZinManagerExtObject", "ShouldLoop", {}, true);
    CallMethod(first, "ZinManagerExtObject", "OnEnterFunction", {}, true);
    // Reading a member of "extern" asks the host for a variable: in_zin gives 1, gPlatform an
    // empty text, and score a text that names the variable asked for.
    for (const char* name : {"in_zin", "gPlatform", "score"}) first.Text(0xA4, "extern").Push({S(name)}).Op(kGetMember).Op(kTrace);
    // Writing a member of "extern" sends a command to the host. This one makes the clip at the
    // given path the target's input mask; the value "void" in the next frame takes the mask away
    // again.
    first.Text(0xA4, "extern").Push({S("setinputroot"), S("_root.menu")}).Op(kSetMember);
    first.End();
    MB::Code second;
    second.Text(0xA4, "extern").Push({S("setinputroot"), S("void")}).Op(kSetMember);
    second.Text(0xA4, "extern").Push({S("do_random_loading"), I(1)}).Op(kSetMember);
    // A command name the host has no action for is still printed like the others.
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
    // The comparison above would also hold if both the mask and the lookup were null, so the mask
    // is checked on its own.
    EXPECT_NE(target->mInputMask, nullptr);
    EXPECT_EQ(Printed(), (std::vector<std::string>{"true", "", "1", "", "<value of 'score'>",
                                                   "external command: setinputroot('_root.menu')"}));
    EXPECT_EQ(mRecorder.log, (std::vector<std::string>{"pressed play", "pressed 7"}));
    // One more frame runs the second script, which clears the mask, sends the remaining commands
    // and reports done.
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
    // ZeoUtil is registered without a single member, yet scripts can still find the object.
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
    // This file really exists one level above the movie folder. An empty answer for "../secret"
    // below therefore means the path was refused, not that there was nothing to read.
    WriteBundleFile("MainBundle/secret", {'s'});
    ZinLockGuard lock;
    auto load = [](const char* path) { return ZinHostServicesTextOf(gZinHostCallbacks.LoadTextFile(path)); };
    // Python's decoders give the reference texts (errors replaced, as for a lone surrogate).
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        // The bytes travel as hex because a program argument ends at the first zero byte, and
        // several of these files contain zeros.
        std::string hex;
        for (uint8_t b : bytes) {
            char h[3];
            std::snprintf(h, sizeof(h), "%02x", b);
            hex += h;
        }
        // The slice drops the two-byte mark and a trailing half unit: odd.txt has 5 bytes, (5 - 2)
        // % 2 is 1, so b[2:4] is decoded. Files without that mark are read as UTF-8, losing a
        // UTF-8 mark if they have one. Writing to the byte stream keeps Python's console encoding
        // out of the comparison.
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
        // A refused path, a missing file and an empty name look the same to the caller: an empty
        // text.
        EXPECT_EQ(load(outside), "") << outside;
    }
}

TEST_F(ZinHostServicesTest, DatesFromTheHostClock) {
    ASSERT_TRUE(Start());
    // Python and the runtime read the clock one after the other, so the day can change between
    // them. A second attempt covers that, since two midnights cannot fall so close together.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const CommandResult python =
            RunCommand({Python(), "-c", "import datetime; n = datetime.datetime.now(); print(n.strftime('%a'), n.month, n.day)"});
        ASSERT_EQ(python.mExitCode, 0);
        std::istringstream fields(python.mOutput);
        std::string weekday;
        int month = 0, day = 0;
        fields >> weekday >> month >> day;
        ZinLockGuard lock;
        // Seven times -1 stands for seven omitted arguments, and the date is then built from the
        // current time.
        const int32_t none[7] = {-1, -1, -1, -1, -1, -1, -1};
        ZinDateObject* date = ZinDate::Construct(none);
        ASSERT_NE(date, nullptr);
        if (date->mLocal.mDay != day) continue;  // midnight passed between the two clocks
        static const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                "Jly", "Aug", "Sep", "Oct", "Nov", "Dec"};
        const std::string text = ZinHostServicesTextOf(date);
        // Eight characters cover weekday, blank, month and blank, as in "Mon Jan ". The month
        // table above has the runtime's own "Jly" for July, so Python's month names could not be
        // used here.
        EXPECT_EQ(text.substr(0, 8), weekday + " " + kMonths[month - 1] + " ") << text;
        // Months count from 0 in the runtime and from 1 in Python, so March is 2 here and 3 there.
        EXPECT_EQ(date->mLocal.mMonth, month - 1);
        // The stored weekday is one higher than the number DayOfWeek returns.
        EXPECT_EQ(date->mLocal.mWord3, ZinDate::DayOfWeek(date->mLocal.mYear, date->mLocal.mMonth, date->mLocal.mDay) + 1);
        return;
    }
    FAIL() << "the clocks kept crossing midnight";
}

}  // namespace

namespace {

// A movie whose root defines the loop's two functions and "finished", which trace their names,
// and holds "holder" at depth 1 with "box" inside it, a sprite 10 by 20 (a text field).
MB::Movie AnimationMovie(int32_t* boxCharacter = nullptr) {
    MB::Movie movie(320, 480, 33);
    // The shape serves as the single glyph of the font that the text field needs.
    const int32_t shape = movie.AddShape({0, 0, 1, 1});
    const int32_t text = movie.AddEditText({0, 0, 10, 20}, movie.AddFont("Sans", {shape}), "", "");
    const int32_t box = movie.AddSprite();
    movie.SpriteFrames(box).resize(1);
    movie.SpriteFrames(box)[0].Place2(Named(text, 1, "field")).DoAction(MB::Code().Op(0x07).End());
    const int32_t holder = movie.AddSprite();
    movie.SpriteFrames(holder).resize(1);
    movie.SpriteFrames(holder)[0].Place2(Named(box, 1, "box")).DoAction(MB::Code().Op(0x07).End());
    MB::Code code;
    for (const char* name : {"startAnimationLoop", "endAnimationLoop", "finished"}) {
        // Each function traces its own name, so the printed lines show which callbacks the
        // animation code made and in what order.
        code.DefineFunction(name, {}, [name](MB::Code& body) { body.Push({S(name)}).Op(kTrace); });
    }
    code.Op(0x07).End();
    movie.RootFrames().resize(1);
    movie.RootFrames()[0].Place2(Named(holder, 1, "holder")).DoAction(code);
    if (boxCharacter) *boxCharacter = box;
    return movie;
}

// Animation parameters as a script object.
ZinValue* Params(std::initializer_list<std::pair<const char*, float>> numbers, const char* finish = "finished") {
    ZinScriptObject* params = ZinCreateObject(16);
    // Every number is stored as a float, even kinds and loop counts, so the native has to accept
    // 0.0 as a type.
    for (const auto& [name, value] : numbers) params->mTable.Set(ZinString(name), ZinCreateFloat(value));
    params->mTable.Set(ZinString("m_onFinishScope"), ZinCreateString("_root"));
    // The finish function is found by name in the scope "_root". An empty name makes an animation
    // end without a traced call, which the test of parallel animations below uses.
    params->mTable.Set(ZinString("m_onFinishFunc"), ZinCreateString(finish));
    return params;
}

// Each section registers animations on the same box and leaves the list empty for the next one.
// Time moves only through DoAnimationLoop, one unit a call, so m_time is a number of loops and not
// of milliseconds.
TEST_F(ZinHostServicesTest, AnimationsStepFinishAndEndTheLoop) {
    Run(AnimationMovie(), 2);
    ZinValue* box = Clip("_root.holder.box");
    ASSERT_NE(box, nullptr);
    // Throws away what the movie printed while starting, so that the next Printed shows the
    // registration alone.
    Printed();
    auto loop = [&] {
        Call("ZeoAnimation", "DoAnimationLoop", {});
        std::vector<std::string> out = Printed();
        // The position goes in front of the traced lines, so one comparison covers both the step
        // and the callbacks it made.
        out.insert(out.begin(), "x=" + std::to_string(int(Number(box, "_x"))));
        return out;
    };
    // Linear 0 to 100 over 10 loops.
    Call("ZeoAnimation", "RegisterAnimation",
         {box, Params({{"m_animationType", 0}, {"m_time", 10}, {"m_motionType", 0}, {"m_endX", 100}})});
    EXPECT_EQ(Printed(), std::vector<std::string>{"startAnimationLoop"});
    std::vector<std::string> trace;
    // Ten loops move x by 100 / 10 = 10 each. The eleventh finds the time used up: x stays at 100,
    // the finish function is called, and the loop ends because no animation is left.
    for (int i = 0; i < 11; ++i) {
        for (const std::string& line : loop()) trace.push_back(line);
    }
    EXPECT_EQ(trace, (std::vector<std::string>{"x=10", "x=20", "x=30", "x=40", "x=50", "x=60", "x=70", "x=80", "x=90",
                                               "x=100", "x=100", "finished", "endAnimationLoop"}));
    // An empty loop ends the loop every time.
    EXPECT_EQ(loop(), (std::vector<std::string>{"x=100", "endAnimationLoop"}));

    // curTime -10 holds the start value ten loops.
    Call("ZeoAnimation", "RegisterAnimation",
         {box, Params({{"m_animationType", 0}, {"m_time", 2}, {"curTime", -10}, {"m_startX", 5}, {"m_endX", 25}})});
    Printed();
    std::vector<int> xs;
    for (int i = 0; i < 12; ++i) {
        loop();
        xs.push_back(int(Number(box, "_x")));
    }
    // The first ten loops bring the time from -10 up to 0 and show the start value 5. The next two
    // are steps of (25 - 5) / 2 = 10, giving 15 and 25.
    EXPECT_EQ(xs, (std::vector<int>{5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 15, 25}));
    EXPECT_EQ(loop(), (std::vector<std::string>{"x=25", "finished", "endAnimationLoop"}));

    // Pause holds the time, resume goes on; complete jumps to the end and finishes.
    auto type = [](int t) { return ZinCreateInteger(t); };
    // No m_startX is given and the box stands at 25, yet the first loop gives 10 = 0 + 40 / 4. A
    // missing start therefore counts as 0 and not as the clip's present position.
    Call("ZeoAnimation", "RegisterAnimation",
         {box, Params({{"m_animationType", 0}, {"m_time", 4}, {"m_endX", 40}})});
    loop();
    // An animation is addressed by its clip and its type; 0 is the position animation registered
    // just above.
    Call("ZeoAnimation", "PauseAnimation", {box, type(0)});
    EXPECT_EQ(loop().front(), "x=10");
    EXPECT_EQ(loop().front(), "x=10");
    Call("ZeoAnimation", "ResumeAnimation", {box, type(0)});
    EXPECT_EQ(loop().front(), "x=20");
    Call("ZeoAnimation", "CompleteAnimation", {box, type(0)});
    // Completing at x=20 skips the remaining steps, and the same loop that shows the end value 40
    // also makes the finish call.
    EXPECT_EQ(loop(), (std::vector<std::string>{"x=40", "finished", "endAnimationLoop"}));
    // Stop ends at the current values with the finish call; remove ends without it.
    Call("ZeoAnimation", "RegisterAnimation",
         {box, Params({{"m_animationType", 0}, {"m_time", 4}, {"m_startX", 0}, {"m_endX", 40}})});
    loop();
    Call("ZeoAnimation", "StopAnimation", {box, type(0)});
    // One loop had brought x to 10, and stopping leaves it there. The finish call waits for the
    // next loop instead of coming from StopAnimation itself.
    EXPECT_EQ(loop(), (std::vector<std::string>{"x=10", "finished", "endAnimationLoop"}));
    Call("ZeoAnimation", "RegisterAnimation",
         {box, Params({{"m_animationType", 0}, {"m_time", 4}, {"m_endX", 40}})});
    Printed();
    Call("ZeoAnimation", "RemoveAnimationObject", {box, type(0)});
    // The box stood at 10 before this registration and now reads the start value 0, although no
    // loop had advanced the new animation.
    EXPECT_EQ(loop(), (std::vector<std::string>{"x=0", "endAnimationLoop"}));

    // A second alpha animation replaces the first without its finish call; position runs beside it.
    Call("ZeoAnimation", "RegisterAnimation",
         {box, Params({{"m_animationType", 1}, {"m_time", 2}, {"m_startAlpha", 100}, {"m_endAlpha", 0}}, "never")});
    Call("ZeoAnimation", "RegisterAnimation",
         {box, Params({{"m_animationType", 1}, {"m_time", 2}, {"m_startAlpha", 100}, {"m_endAlpha", 50}})});
    Call("ZeoAnimation", "RegisterAnimation",
         {box, Params({{"m_animationType", 0}, {"m_time", 2}, {"m_endX", 8}}, "")});
    Printed();
    loop();
    // Halfway from 100 to 50 is 75. Had the first registration still been in force, its way from
    // 100 to 0 would have given 50 here.
    EXPECT_NEAR(Number(box, "_alpha"), 75, 0.5);
    EXPECT_EQ(Number(box, "_x"), 4);
    loop();
    // Both animations run out in this loop, but the position one has an empty finish name, so
    // "finished" appears once and the end of the loop is reported once.
    EXPECT_EQ(loop(), (std::vector<std::string>{"x=8", "finished", "endAnimationLoop"}));
    EXPECT_NEAR(Number(box, "_alpha"), 50, 0.5);
    // Unknown kinds make nothing (the loop was started all the same).
    Call("ZeoAnimation", "RegisterAnimation", {box, Params({{"m_animationType", 4}, {"m_time", 2}})});
    EXPECT_EQ(Printed(), std::vector<std::string>{"startAnimationLoop"});
    EXPECT_TRUE(gZeoAnimationList->IsEmpty());
}

// DoAnimationLoop calls finish functions while it is working through the list, and those functions
// may add or remove entries. The test makes one do both, then takes an animated clip out of the
// movie.
TEST_F(ZinHostServicesTest, FinishFunctionsMayChangeTheListAndRemovedClipsEndTheirAnimations) {
    MB::Movie movie = AnimationMovie();
    // The finish function registers a new animation on the box and removes the one on the holder.
    movie.RootFrames()[0].DoAction(MB::Code().DefineFunction("chain", {}, [](MB::Code& body) {
        body.Push({S("chain")}).Op(kTrace);
        // Arguments are pushed last first, so this calls RegisterAnimation(holder.box, params2)
        // from inside the finish call.
        body.Text(0xA4, "params2").Text(0xA4, "holder.box").Push({I(2)}).Text(0xA4, "ZeoAnimation")
            .Push({S("RegisterAnimation")}).Op(kCallMethod).Op(kPop);
        // RemoveAnimationObject(holder, 0) takes out the position animation of another clip during
        // the same loop.
        body.Push({I(0)}).Text(0xA4, "holder").Push({I(2)}).Text(0xA4, "ZeoAnimation")
            .Push({S("RemoveAnimationObject")}).Op(kCallMethod).Op(kPop);
    }).End());
    Run(movie, 2);
    ZinValue* box = Clip("_root.holder.box");
    ZinValue* holder = Clip("_root.holder");
    // The script looks params2 up when "chain" runs, so it has to be set on the root before the
    // second loop.
    ZinSetVariable(Root(), "params2", Params({{"m_animationType", 3}, {"m_time", 1}, {"m_endRotation", 90}}));
    Call("ZeoAnimation", "RegisterAnimation", {box, Params({{"m_animationType", 0}, {"m_time", 1}, {"m_endX", 3}}, "chain")});
    Call("ZeoAnimation", "RegisterAnimation", {holder, Params({{"m_animationType", 0}, {"m_time", 5}, {"m_endX", 50}})});
    Printed();
    Call("ZeoAnimation", "DoAnimationLoop", {});
    Call("ZeoAnimation", "DoAnimationLoop", {});
    // The first loop moves the box to 3 and the holder to 50 / 5 = 10; the second calls "chain".
    // Nothing else is printed: the holder is removed without a finish call, and the new animation
    // keeps the list from becoming empty.
    EXPECT_EQ(Printed(), std::vector<std::string>{"chain"});
    // Still 10 after the second loop, so the removed animation took no further step once "chain"
    // had dropped it.
    EXPECT_EQ(Number(holder, "_x"), 10);
    Call("ZeoAnimation", "DoAnimationLoop", {});
    // The animation registered inside the finish call has a duration of one loop and reaches its
    // end value in the loop after that call.
    EXPECT_EQ(Number(box, "_rotation"), 90);
    EXPECT_EQ(Number(holder, "_x"), 10);
    Call("ZeoAnimation", "DoAnimationLoop", {});
    EXPECT_EQ(Printed(), (std::vector<std::string>{"finished", "endAnimationLoop"}));

    // The box leaves the movie while animated: its animation ends at the next loop, and the clip
    // is let go.
    Call("ZeoAnimation", "RegisterAnimation", {box, Params({{"m_animationType", 2}, {"m_time", 50}, {"m_endWidth", 30}})});
    {
        ZinLockGuard lock;
        // Taking a clip off a display list changes runtime data directly, so it is done under the
        // lock, between two manager updates.
        ZinDisplayList::RemoveInstance(ZinAsClip(holder)->mData->ChildList(), ZinAsClip(box));
    }
    for (int i = 0; i < 3; ++i) mManager->Update(33);
    Printed();
    Call("ZeoAnimation", "DoAnimationLoop", {});
    // The animation was set for 50 loops but ends in the first one after its clip has gone, and
    // its finish function is still called.
    EXPECT_EQ(Printed(), (std::vector<std::string>{"finished", "endAnimationLoop"}));
    EXPECT_TRUE(gZeoAnimationList->IsEmpty());
}

TEST_F(ZinHostServicesTest, BoundingBoxAndPolygon) {
    Run(AnimationMovie(), 2);
    // The natives read members only: objects standing for a box inside a holder below _root.
    auto object = [](std::initializer_list<std::pair<const char*, ZinValue*>> members) {
        ZinScriptObject* o = ZinCreateObject(8);
        for (const auto& [name, value] : members) o->mTable.Set(ZinString(name), value);
        // The test keeps this reference so that the object survives several native calls; the loop
        // at the end of the test gives it back.
        o->AddRef();
        return o;
    };
    // The root's own offset of 1000 must not enter the sums. If it did, each of the points tested
    // below would miss the box.
    ZinValue* root = object({{"_x", ZinCreateInteger(1000)}, {"_y", ZinCreateInteger(1000)}});
    ZinValue* holder = object({{"_x", ZinCreateInteger(5)}, {"_y", ZinCreateInteger(7)}, {"_parent", root}});
    // The position is added up through _parent as far as _root: x is 100 + 5 = 105 and reaches 115
    // with the width of 10, y is 50 + 7 = 57 and reaches 77 with the height of 20.
    ZinValue* box = object({{"_x", ZinCreateInteger(100)}, {"_y", ZinCreateInteger(50)}, {"_width", ZinCreateInteger(10)},
                            {"_height", ZinCreateInteger(20)}, {"_xscale", ZinCreateInteger(100)},
                            {"_yscale", ZinCreateInteger(100)}, {"_parent", holder}, {"_root", root}});
    ZinValue* result = ZinCreateObject(4);
    result->AddRef();
    // The native returns its answer by setting isInBound on the result object. The same object
    // serves every call, so each answer replaces the one before.
    auto inBox = [&](int x, int y) {
        Call("ZeoBoundingBox", "IsInBoundingBox", {ZinCreateInteger(x), ZinCreateInteger(y), box, result});
        return ZeoMembersInt(result);
    };
    // The box spans x 105..115 and y 57..77 in _root's units, edges included.
    EXPECT_EQ(inBox(105, 57), 1);
    EXPECT_EQ(inBox(115, 77), 1);
    EXPECT_EQ(inBox(116, 60), 0);
    EXPECT_EQ(inBox(110, 56), 0);
    // A negative x scale extends it to the left of _x.
    box->GetPropertyTable()->Set(ZinString("_xscale"), ZinCreateInteger(-100));
    EXPECT_EQ(inBox(96, 60), 1);
    EXPECT_EQ(inBox(110, 60), 0);

    auto polygon = [](std::vector<std::pair<int, int>> points) {
        ZinArray* array = ZinNewArray(0, nullptr);
        for (size_t i = 0; i < points.size(); ++i) {
            ZinScriptObject* p = ZinCreateObject(4);
            p->mTable.Set(ZinString("x"), ZinCreateInteger(points[i].first));
            p->mTable.Set(ZinString("y"), ZinCreateInteger(points[i].second));
            array->SetAt(int32_t(i), p);
        }
        return array;
    };
    auto inPolygon = [&](ZinValue* shape, int x, int y) {
        ZinScriptObject* point = ZinCreateObject(4);
        point->mTable.Set(ZinString("x"), ZinCreateInteger(x));
        point->mTable.Set(ZinString("y"), ZinCreateInteger(y));
        Call("ZeoBoundingBox", "IsInBoundingPoly", {point, shape, result});
        return ZeoMembersInt(result);
    };
    ZinValue* square = polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    ZinValue* triangle = polygon({{0, 0}, {20, 0}, {0, 20}});
    // Both shapes are used in several calls, so the test holds a reference to each until the end.
    square->AddRef();
    triangle->AddRef();
    EXPECT_EQ(inPolygon(square, 5, 5), 1);
    EXPECT_EQ(inPolygon(square, 10, 5), 1);  // the right-hand edge counts as a crossing
    EXPECT_EQ(inPolygon(square, 11, 5), 0);
    EXPECT_EQ(inPolygon(square, -1, 5), 0);
    EXPECT_EQ(inPolygon(triangle, 5, 5), 1);
    // The slanted side is the line x + y = 20: 5 + 5 lies below it, 15 + 15 beyond it.
    EXPECT_EQ(inPolygon(triangle, 15, 15), 0);
    EXPECT_EQ(inPolygon(polygon({}), 0, 0), 0);
    // A plain object with a length of 0 is no array, and the native must treat it as a shape
    // without points.
    ZinScriptObject* lengthZero = ZinCreateObject(4);
    lengthZero->mTable.Set(ZinString("length"), ZinCreateInteger(0));
    EXPECT_EQ(inPolygon(lengthZero, 0, 0), 0);
    for (ZinValue* v : {square, triangle, result, box, holder, root}) v->Release();
}

// A script that leaves out the result object: the native takes it as absent and writes nowhere,
// though the caller's own object lies on the stack just below the arguments.
TEST_F(ZinHostServicesTest, ABoundingTestWithoutItsResultObjectWritesNowhere) {
    MB::Movie movie(320, 480, 33);
    const int32_t box = movie.AddSprite();
    movie.SpriteFrames(box).resize(1);
    movie.SpriteFrames(box)[0].DoAction(MB::Code().Op(0x07).End());
    MB::Code probe;
    // Creates an object without members and stores it in the variable "victim".
    probe.Push({S("victim"), I(0)}).Op(0x43).Op(0x1D);
    // victim.isInBound after each call made with victim pending below its arguments.
    const auto traced = [&probe] {
        // First drops the "victim" reference left pending under the call, then reads its member. A
        // native that had reached past its arguments would have left a number there.
        probe.Op(kPop);
        probe.Text(0xA4, "victim").Push({S("isInBound")}).Op(kGetMember).Op(kTrace);
    };
    // "victim" is pushed first and stays below the counted arguments. The count is 3 (5, 5 and the
    // box), so the slot where the fourth argument would lie holds "victim".
    probe.Text(0xA4, "victim").Text(0xA4, "box").Push({I(5), I(5), I(3)}).Text(0xA4, "ZeoBoundingBox")
        .Push({S("IsInBoundingBox")}).Op(kCallMethod).Op(kPop);
    traced();
    // The same trap with two arguments instead of three: a point at (5, 5) and an object without
    // members as the shape, with "victim" again in the next slot.
    probe.Text(0xA4, "victim").Push({I(0)}).Op(0x43).Push({S("y"), I(5), S("x"), I(5), I(2)}).Op(0x43).Push({I(2)})
        .Text(0xA4, "ZeoBoundingBox").Push({S("IsInBoundingPoly")}).Op(kCallMethod).Op(kPop);
    traced();
    probe.Op(0x07).End();
    movie.RootFrames().resize(2);
    movie.RootFrames()[0].Place2(Named(box, 1, "box"));
    // The probe sits in the second frame so that the box placed by the first already exists when
    // the script names it.
    movie.RootFrames()[1].DoAction(probe);
    Run(movie, 2);
    // A member that does not exist traces as an empty line, so two empty lines mean that neither
    // call wrote to "victim".
    EXPECT_EQ(Printed(), (std::vector<std::string>{"", ""}));
    ZinValue* victim = ZinGetVariable(Root(), "victim");
    ASSERT_TRUE(victim && victim->IsLive());
    EXPECT_EQ(ZeoMembersInt(victim), -1);
}

TEST_F(ZinHostServicesTest, CurvesAgainstPython) {
    struct Case {
        int motion;
        float start, end, t, duration, parameter, bounces;
    };
    std::vector<Case> cases;
    // Ten motion types at six times make 60 cases from 10 to 110, including both ends of the
    // duration; the three cases after them reach the special branches.
    for (int motion : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}) {
        for (float t : {0.0f, 1.0f, 2.5f, 5.0f, 7.0f, 10.0f}) cases.push_back({motion, 10, 110, t, 10, 3, 2});
    }
    cases.push_back({7, 0, 100, 3, 10, 20, 0});     // no bounces: the end value
    cases.push_back({5, 0, 100, 3, 0.005f, 2, 0});  // no duration: the end value
    cases.push_back({8, 0, 10, 9, 10, 40, 0});      // folded back under the end
    std::vector<std::string> argv = {Python(), ToolPath("zeo_curves.py")};
    for (const Case& c : cases) {
        // Types 2 and 9 are sent to Python as type 0, so the runtime's curves for them are
        // expected to match the linear one.
        for (float v : {float(c.motion == 2 || c.motion == 9 ? 0 : c.motion), c.start, c.end, c.t, c.duration, c.parameter,
                        c.bounces}) {
            argv.push_back(std::to_string(v));
        }
    }
    // One Python process computes every case. It prints one value per case in the order of the
    // arguments, and the loop below relies on that order.
    const CommandResult python = RunCommand(argv);
    ASSERT_EQ(python.mExitCode, 0);
    std::istringstream values(python.mOutput);
    for (const Case& c : cases) {
        double expected = 0;
        ASSERT_TRUE(values >> expected);
        ZeoEaseParams p;
        p.mStart = c.start;
        p.mEnd = c.end;
        p.mTime = c.t;
        p.mDuration = c.duration;
        p.mParameter = c.parameter;
        p.mBounces = c.bounces;
        const float got = ZeoCurves::ForMotionType(c.motion)(p);
        // The tolerance grows with the value, from 0.001 up to 1 to, for example, 0.11 at 110,
        // because the runtime calculates in floats.
        EXPECT_NEAR(got, expected, 1e-3 * std::max(1.0, std::fabs(expected)))
            << "motion " << c.motion << " t " << c.t;
        // Every curve starts at the start value and ends at the end value.
        if (c.t == 0.0f && c.motion != 7) {
            EXPECT_NEAR(got, c.start, 1e-3) << "motion " << c.motion;
        }
        if (c.t == c.duration) {
            EXPECT_NEAR(got, c.end, 1e-3) << "motion " << c.motion;
        }
    }
}

}  // namespace

namespace {

// Goes without Run because it needs a different screen size. Each touch is followed by a few
// frames, so the buttons can react before the next touch arrives.
TEST_F(ZinHostServicesTest, TouchesThroughTheManagerReachNestedButtons) {
    // The screen is twice the movie: touches in pixels land at half their position.
    ASSERT_TRUE(Start(640, 960));
    mPrint = std::make_unique<ZinCapturingPrint>();
    WriteMovie("Main", Archive("Main", ButtonMovie()));
    LoadAndRun("Main");
    for (int i = 0; i < 2; ++i) mManager->Update(33);
    Printed();
    std::vector<std::string> trace;
    auto frames = [&] {
        for (int i = 0; i < 3; ++i) mManager->Update(33);
        for (const std::string& line : Printed()) {
            // Lines that begin with "ZIN - " are not traces of the buttons, so they are left out
            // of the comparison.
            if (line.rfind("ZIN - ", 0) != 0) trace.push_back(line);
        }
    };
    mManager->OnTouchBegan(nullptr, 1, 20.0f, 20.0f);
    frames();
    // The touch moves from 10 to 11 in movie units, which is still on the button, so it counts as
    // a release and not as one outside.
    mManager->OnTouchEnded(nullptr, 1, 22.0f, 20.0f);
    frames();
    mManager->OnTouchBegan(nullptr, 1, 40.0f, 40.0f);
    frames();
    // 400 pixels are 200 movie units, away from the button. The move itself traces nothing; it
    // shows in the end of the touch, which becomes "releaseOutside".
    mManager->OnTouchMoved(nullptr, 1, 400.0f, 400.0f);
    frames();
    mManager->OnTouchEnded(nullptr, 1, 400.0f, 400.0f);
    frames();
    EXPECT_EQ(trace, (std::vector<std::string>{"rollOver", "press", "release", "press", "releaseOutside"}));
}

}  // namespace

