/*
 * Runs game natives on a live script runtime and turns what they return, trace and report into
 * text a test can compare. The constructor starts the runtime, plays a small movie whose functions
 * trace their calls, and only then registers the object scripts use to reach the natives. A test
 * calls a native directly, through the runtime's value stack, or by way of the movie. Either way,
 * traces gather in one captured print that is read incrementally, while calls to the platform glue
 * are kept as strings. The destructor takes everything down again and checks that no block is
 * left.
 */
#include "tests/screens/support/ScreensHarness.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "game/screens/NativeTable.h"
#include "tests/support/TestSupport.h"
#include "zin/display/ZinMovieLoader.h"
#include "zin/vm/ZinArray.h"
#include "zin/vm/ZinExecContext.h"
#include "zin/vm/ZinGlobals.h"
#include "zin/vm/ZinRuntime.h"
#include "zin/vm/ZinRuntimeLock.h"
#include "zin/vm/ZinValue.h"

namespace QZTest {

// Each name becomes a movie function that traces that name, so a callback raised by a native shows
// up as one line in Traces().
const std::vector<std::string> kReadyFunctions = {
    "OnStaffReady",      "OnStaffTimerOn",   "OnStaffColect",  "TrainingListReady", "TrainingClaimedRefresh",
    "TrainingActionReady", "TrainingListWaiting", "NetworkError", "ConnectionError",   "GameError",
    "GoNextScreen",      "OnEquipmentReady", "UpdatePlayerEquipmentReady",         "TacticsListReady",
    "BestTeamFilterApplied", "OnOpponentTeamReady", "OnCancelPremierLeagueSelect",    "OnMarqueeLeagueReady",
    "PYFReady",          "OnStoreReady",     "OnStoreCategoryReady", "OnBuyReady",      "OnMTXError",
    "OnDailyBonusReady", "DailyBonusReady",  "RouletteReady",    "ObjectiveListReady"};

namespace {

// Building a std::string from a null pointer is undefined, so null gets a visible word and stays
// distinct from an empty string in the log.
std::string Text(const char* value) { return value ? value : "(null)"; }

constexpr uint8_t kGetVariableByName = 0xA4;
constexpr uint8_t kCallMethod = 0x52;
constexpr uint8_t kGetMember = 0x4E;
constexpr uint8_t kTypeOf = 0x44;

// RunN(name, a, b, ...): traces ZinLocalManagerObject[name](a, b, ...).
void DefineRun(MB::Code& code, int arguments) {
    std::vector<std::string> parameters = {"n"};
    for (int i = 0; i < arguments; ++i) parameters.push_back(std::string(1, char('a' + i)));
    code.DefineFunction("Run" + std::to_string(arguments), parameters, [arguments](MB::Code& body) {
        // Arguments go on last to first, then the count, the object and the method name. Run2
        // therefore pushes b, a, 2, which leaves a uppermost among the arguments, the same layout
        // Invoke builds by hand.
        for (int i = arguments - 1; i >= 0; --i) body.Text(kGetVariableByName, std::string(1, char('a' + i)));
        body.Push({MB::Constant::Integer(arguments)});
        body.Text(kGetVariableByName, "ZinLocalManagerObject").Text(kGetVariableByName, "n");
        body.Op(kCallMethod).Op(kTrace);
    });
}

std::string JsonQuoted(const char* text) {
    std::string out = "\"";
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        if (*p == '"' || *p == '\\') {
            out += '\\';
            out += char(*p);
        } else if (*p < 0x20) {
            // The escape takes six characters and a terminator, seven of the eight bytes.
            char escape[8];
            std::snprintf(escape, sizeof(escape), "\\u%04x", *p);
            out += escape;
        } else {
            out += char(*p);
        }
    }
    return out + "\"";
}

}  // namespace

// Tests compare these strings verbatim, so the order of the fields and the commas without spaces
// are part of what they expect.
void ScreenGlueRecorder::AppTrackEvent(int type, int keyType1, const char* value1, int keyType2, const char* value2) {
    mCalls.push_back("AppTrackEvent(" + std::to_string(type) + "," + std::to_string(keyType1) + "," + Text(value1) + "," +
                     std::to_string(keyType2) + "," + Text(value2) + ")");
}

void ScreenGlueRecorder::AppPostNewsBestPlayerGold(const char* playerName) {
    mCalls.push_back("AppPostNewsBestPlayerGold(" + Text(playerName) + ")");
}

void ScreenGlueRecorder::AppPostNewsSeasonCup(const char* season) {
    mCalls.push_back("AppPostNewsSeasonCup(" + Text(season) + ")");
}

void ScreenGlueRecorder::AppPostNewsLeagueCompletion(const char* leagueName) {
    mCalls.push_back("AppPostNewsLeagueCompletion(" + Text(leagueName) + ")");
}

void ScreenGlueRecorder::AppTrackEvent1(int type, int keyType, const char* value) {
    mCalls.push_back("AppTrackEvent1(" + std::to_string(type) + "," + std::to_string(keyType) + "," + Text(value) + ")");
}

void ScreenGlueRecorder::AppPostNewsObjectiveComplete(const char* title) {
    mCalls.push_back("AppPostNewsObjectiveComplete(" + Text(title) + ")");
}

StoreProductListRef ScreenGlueRecorder::AppGetStoreItemList() {
    mCalls.push_back("AppGetStoreItemList");
    return mpProducts;
}

void ScreenGlueRecorder::AppPurchaseStoreItem(int32_t sellId) {
    mCalls.push_back("AppPurchaseStoreItem(" + std::to_string(sellId) + ")");
}

void ScreenGlueRecorder::SetProducts(std::vector<StoreProduct> products) {
    auto list = std::make_shared<StoreProductList>();
    list->mProducts = std::move(products);
    // The count is read before the list is moved into mpProducts, because the local pointer is
    // empty afterwards.
    mStoreCount = int32_t(list->mProducts.size());
    mpProducts = std::move(list);
}

ScreensRuntime::ScreensRuntime() {
    if (ZinInitMemory(65536, 16384, 65536, 16384) != 1) {
        ADD_FAILURE() << "runtime memory";
        return;
    }
    if (ZinInitialize(nullptr, 1) != 1) {
        ADD_FAILURE() << "runtime";
        // The destructor returns early while mbStarted is false, so memory that was already set up
        // has to be given back here.
        ZinShutdownMemory();
        return;
    }
    mbStarted = true;
    MB::Movie movie = Simple();
    MB::Code code;
    for (const std::string& name : kReadyFunctions)
        code.DefineFunction(name, {}, [&name](MB::Code& body) { body.Push({MB::Constant::String(name)}).Op(kTrace); });
    for (int arguments = 0; arguments <= 4; ++arguments) DefineRun(code, arguments);
    // Kind(name): traces typeof ZinLocalManagerObject[name].
    code.DefineFunction("Kind", {"n"}, [](MB::Code& body) {
        body.Text(kGetVariableByName, "ZinLocalManagerObject").Text(kGetVariableByName, "n");
        body.Op(kGetMember).Op(kTypeOf).Op(kTrace);
    });
    code.End();
    // The definitions are actions of the first frame, so the movie has to be loaded and one frame
    // run before any of the functions can be called.
    movie.RootFrames()[0].DoAction(code);
    mHost.Add("Main", movie);
    ZinLoadMovie("Main", "_level0");
    mHost.Frame();
    mContext.SetGlue(&mGlue);
    ScreensContext::Install(&mContext);
    SetGameUi(&mUi);
    mUi.RegisterLocalManagerObject();
}

ScreensRuntime::~ScreensRuntime() {
    // The global pointers are withdrawn first, since they refer to members of this object that are
    // about to go.
    SetGameUi(nullptr);
    ScreensContext::Install(nullptr);
    if (!mbStarted) return;
    {
        // Values still on the stack would otherwise hold references and could show up in the leak
        // checks below.
        ZinLockGuard lock;
        gZinExecContext.PopN(gZinExecContext.mStack.mCount);
    }
    ZinShutdown();
    // The pools are counted after the runtime has stopped but before its memory goes; the
    // allocator's own totals can only be checked after that.
    EXPECT_EQ(gZinObjectPool->LiveCount(), 0u);
    EXPECT_EQ(gZinMainPool->LiveCount(), 0u);
    ZinShutdownMemory();
    EXPECT_EQ(mCounting.BytesInUse(), 0u);
    EXPECT_EQ(mCounting.Mismatches(), 0u);
}

ZinValue* ScreensRuntime::I(int32_t number) { return ZinCreateInteger(number); }
ZinValue* ScreensRuntime::S(const char* text) { return ZinCreateString(text); }
ZinValue* ScreensRuntime::B(bool flag) { return ZinGetBoolean(flag ? 1 : 0); }

// An unknown name returns a marker text before anything is pushed, so a misspelt native shows up
// as a failed comparison.
std::string ScreensRuntime::Invoke(const char* name, std::vector<ZinValue*> arguments, bool lines) {
    const ZinNativeCallback native = ScreenNatives::FindNative(name);
    if (!native) return "<no native>";
    ZinLockGuard lock;
    // For arguments {x, y}, y is pushed first and x ends on top.
    for (auto it = arguments.rbegin(); it != arguments.rend(); ++it) gZinExecContext.Push(*it);
    ZinValue* result = native(gZinUndefined, int32_t(arguments.size()));
    const std::string dump = lines ? DumpLines(result) : DumpValue(result);
    // The result may be held by nothing but the stack, for instance when it is one of the
    // arguments, so it gets a reference of its own across the pop. Releasing that and draining
    // lets a temporary result go before the next block count.
    result->AddRef();
    gZinExecContext.PopN(int32_t(arguments.size()));
    result->Release();
    ZinDrainPendingReleases();
    return dump;
}

std::string ScreensRuntime::Call(const char* name, std::vector<ZinValue*> arguments) {
    return Invoke(name, std::move(arguments), false);
}

std::string ScreensRuntime::CallLines(const char* name, std::vector<ZinValue*> arguments) {
    return Invoke(name, std::move(arguments), true);
}

// Returns only the lines added since the previous call: with 3 seen and 5 captured it gives the
// last 2 and moves mSeen to 5. Calling it and ignoring the result discards earlier traces.
std::vector<std::string> ScreensRuntime::Traces() {
    const std::vector<std::string> all = Lines(mPrint.Text());
    std::vector<std::string> fresh(all.begin() + long(mSeen), all.end());
    mSeen = all.size();
    return fresh;
}

size_t ScreensRuntime::LiveBlocks() {
    ZinLockGuard lock;
    // Values waiting for a deferred release would still count as live, so they are drained first.
    ZinDrainPendingReleases();
    return gZinObjectPool->LiveCount() + gZinMainPool->LiveCount();
}

// Null and undefined read the same. Strings are quoted, which tells "0" from the integer 0, and
// nested arrays recurse, giving text such as [false, "12"].
std::string DumpValue(ZinValue* value) {
    if (!value || value == gZinUndefined) return "undefined";
    if (value == gZinTrue) return "true";
    if (value == gZinFalse) return "false";
    if (value->IsLiveType(kZinTypeInteger)) return std::to_string(static_cast<ZinIntegerValue*>(value)->mValue);
    if (value->IsLiveType(kZinTypeString)) return JsonQuoted(static_cast<ZinStringValue*>(value)->mString.CStr());
    if (value->IsLiveType(kZinTypeArray)) {
        const auto* array = static_cast<ZinArray*>(value);
        std::string out = "[";
        for (int32_t i = 0; i < array->Length(); ++i) out += (i ? ", " : "") + DumpValue(array->GetElement(i));
        return out + "]";
    }
    return "<type " + std::to_string(value->TypeCode()) + ">";
}

// Puts each element of the outer array on an indexed line, such as 4: [false, "12"], so a golden
// mismatch points at one entry. An empty array gives empty text; a value that is no array gives a
// single line without an index.
std::string DumpLines(ZinValue* value) {
    if (!value || !value->IsLiveType(kZinTypeArray)) return DumpValue(value) + "\n";
    const auto* array = static_cast<ZinArray*>(value);
    std::string out;
    for (int32_t i = 0; i < array->Length(); ++i) out += std::to_string(i) + ": " + DumpValue(array->GetElement(i)) + "\n";
    return out;
}

void ExpectScreensGolden(const std::string& name, const std::string& text) {
    const std::string path = std::string(QZ_TEST_DATA_DIR) + "/screens/" + name;
    const char* update = std::getenv("QZ_UPDATE_GOLDEN");
    // Update mode writes the file and returns without comparing.
    if (update && std::string(update) == "1") {
        std::ofstream(path, std::ios::binary) << text;
        return;
    }
    std::ifstream in(path, std::ios::binary);
    // A fatal assertion leaves only this function; the calling test carries on.
    ASSERT_TRUE(in.good()) << "no golden file " << path << " (QZ_UPDATE_GOLDEN=1 writes it)";
    std::stringstream golden;
    golden << in.rdbuf();
    if (golden.str() == text) return;
    std::istringstream a(golden.str()), b(text);
    std::string lineA, lineB;
    for (int line = 1;; ++line) {
        const bool moreA = bool(std::getline(a, lineA)), moreB = bool(std::getline(b, lineB));
        if (!moreA && !moreB) break;
        if (!moreA || !moreB || lineA != lineB) {
            ADD_FAILURE() << name << " line " << line << ":\n  golden: " << (moreA ? lineA : "<end>")
                          << "\n  actual: " << (moreB ? lineB : "<end>");
            return;
        }
    }
}

}  // namespace QZTest
