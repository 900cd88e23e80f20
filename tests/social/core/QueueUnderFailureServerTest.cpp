// The social core's request queue under every failure, against tools/fake_social_server.py: each
// row is a class of request (the director and the uid request put in front of another, the
// automatic sign-in chain, the item list, a restore, a purchase record, a telemetry upload, a
// friends request) and one way it fails (silent past its limit, cut in the middle of the answer,
// a 5xx, a refusal by code, a 4xx with the server's reason, a cancel in flight or while queued, the
// background hook, the store's watch, a full disk). In every row the request ends exactly once with
// the one event its class hears for that failure, counted on every listener (a second end goes to
// the game's listener 0, the binding being used by the first), and the core says how it ended
// (no answer, refused, never sent) before that event is delivered; the request queued behind it is
// sent and answered, and a paid purchase is never lost nor refused as already in progress: a
// payment whose record got no answer is recorded again, each payment's record reaching the server
// once more than the times it failed on the way, and one whose record the server refused is
// finished, its asker told so, and the next purchase pays anew.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/foundation/FoundationContext.h"
#include "platform/foundation/runloop/RunLoop.h"
#include "platform/services/Services.h"
#include "platform/storekit/PaymentQueue.h"
#include "social/core/ChainedRequestManager.h"
#include "social/core/CoreController.h"
#include "social/core/CoreNetwork.h"
#include "social/core/CoreUserInfo.h"
#include "social/core/KappaAccount.h"
#include "social/core/SocialContext.h"
#include "store/observer/MTXTransObserver.h"
#include "tests/social/support/InfoPlist.h"
#include "tests/social/support/ShowValue.h"
#include "tests/support/SocialServer.h"

namespace {

using namespace QZ::Social;
namespace Fdn = QZ::Platform::Foundation;
using Fdn::Value;

const std::string kModuleRoutes = QZ_TEST_DATA_DIR "/social/module/routes.json";
// Short enough for a table, long enough for a loaded machine to connect and send within it.
constexpr double kLimit = 2.5;
constexpr int32_t kAskerListener = 1;
// Bound to nothing: it hears only what goes to every listener, so one such delivery counts once.
constexpr int32_t kEveryoneWitness = 9;

enum class Failure {
    kSilent, kCut, kServerError, kTryLater, kRefused, kClientError, kCancelInFlight, kCancelQueued, kBackground, kWatch, kFullDisk
};

const char* Name(Failure failure) {
    switch (failure) {
    case Failure::kSilent: return "silent past the limit";
    case Failure::kCut: return "cut in the middle of the answer";
    case Failure::kServerError: return "a 503";
    case Failure::kTryLater: return "a 429, try later";
    case Failure::kRefused: return "refused by code";
    case Failure::kClientError: return "a 403 with the server's reason";
    case Failure::kCancelInFlight: return "cancelled in flight";
    case Failure::kCancelQueued: return "cancelled while queued";
    case Failure::kBackground: return "the background hook";
    case Failure::kWatch: return "the watch";
    case Failure::kFullDisk: return "dropped for want of room";
    }
    return "";
}

class QueueUnderFailure;

// A class of request: the path its failing transfer takes (with a query field that tells it from
// its neighbours), what its asker does, and the events that end it.
struct RequestClass {
    const char* mName;
    const char* mPath;
    const char* mQuery;  // JSON object text, or null
    std::set<int> mEnds;
    bool mXml = false;
    bool mWatched = false;  // the store's watch ends it
    bool mCancellable = true;
    // A chain that keeps the plain cancel: cancelled by its asker it runs to its end and tells
    // nobody.
    bool mSilentCancel = false;
};

const RequestClass kDirector{"director", "/director/api/iphone/getDirectionByBundle", nullptr, {7, 8, 36}, false, true};
const RequestClass kUid{"uid request", "/user/api/iphone/getLatestUid", nullptr, {7, 8, 36}, false, true};
const RequestClass kLogin{"automatic sign-in", "/user/api/iphone/getLatestUid", nullptr, {118, 119, 120, 121, 36}};
// The start-up's sign-in on a device the director has not named yet: the director goes first.
const RequestClass kNewDeviceLogin{"automatic sign-in behind the director", "/director/api/iphone/getDirectionByBundle",
                                   nullptr, {118, 119, 120, 121, 36}};
const RequestClass kItemList{"item list", "/product/api/core/getAvailableItems", R"({"langCode": "fr"})", {7, 8, 36},
                             false, true};
const RequestClass kRestore{"restore record", "/drm/api/iphone/recordPurchase", R"({"restore": "true"})", {19, 20, 36},
                            false, true};
const RequestClass kPurchase{"purchase record", "/drm/api/iphone/recordPurchase", R"({"restore": "false"})",
                             {16, 17, 36}};
// A payment taken while the director has not named the device: its record waits behind the director.
const RequestClass kNewDevicePurchase{"purchase record behind the director", "/director/api/iphone/getDirectionByBundle",
                                      nullptr, {16, 17, 36}};
const RequestClass kUpload{"telemetry upload", "/tracking/api/core/logEvent", nullptr, {1, 2, 36}, false, false, false};
const RequestClass kFriends{"friends request", "/friends/user/5001/globalgroup/friendIds", nullptr, {103, 102, 36}, true,
                            false, true, true};

const RequestClass* const kClasses[] = {&kDirector, &kUid,      &kLogin,             &kNewDeviceLogin,
                                        &kItemList, &kRestore,  &kPurchase,          &kNewDevicePurchase,
                                        &kUpload,   &kFriends};

bool IsPurchase(const RequestClass& c) { return &c == &kPurchase || &c == &kNewDevicePurchase; }
bool RecordsAPayment(const RequestClass& c) { return IsPurchase(c) || &c == &kRestore; }
// Requests the core put behind an identity request, which never leave when it fails.
bool Behind(const RequestClass& c) { return &c == &kDirector || &c == &kUid || &c == &kNewDevicePurchase; }

bool IsCancel(Failure failure) { return failure == Failure::kCancelInFlight || failure == Failure::kCancelQueued; }
bool IsRefusal(Failure failure) { return failure == Failure::kRefused || failure == Failure::kClientError; }

// The one event that ends the class's request when it fails that way, and how the core says it
// ended (nothing for a cancel, which is no failure, nor for an end that is a success).
struct RowEnd {
    int mEvent;
    std::optional<RequestEnd> mEnd;
};

RowEnd ExpectedEnd(const RequestClass& c, Failure failure) {
    // How the request failed: a refusal is an answer; a request that never went (behind a failed
    // identity request, or dropped from the queue) was not sent; anything else got no answer.
    const bool notSent = failure == Failure::kFullDisk || (failure == Failure::kWatch && &c != &kRestore) ||
                         (Behind(c) && !(&c == &kUid && IsRefusal(failure)));
    const RequestEnd end = notSent ? RequestEnd::kNotSent : IsRefusal(failure) ? RequestEnd::kRefused : RequestEnd::kNoAnswer;
    if (&c == &kDirector || &c == &kUid || &c == &kItemList) {
        if (IsCancel(failure)) return {8, std::nullopt};
        // A uid request refused: its waiting list hears the list's own failure with the code.
        if (&c == &kUid && IsRefusal(failure)) return {8, end};
        return {36, end};
    }
    if (IsPurchase(c)) return {17, IsCancel(failure) ? std::nullopt : std::optional<RequestEnd>(end)};
    if (&c == &kRestore) {
        // A refused record is logged and the restore goes on with the next one.
        if (IsRefusal(failure)) return {19, std::nullopt};
        return {20, IsCancel(failure) ? std::nullopt : std::optional<RequestEnd>(end)};
    }
    if (&c == &kUpload) return {IsRefusal(failure) ? 2 : 36, end};
    if (&c == &kFriends) return {IsRefusal(failure) ? 102 : 36, end};
    // The automatic sign-in ends as failed (120) whatever became of its first request, or as
    // cancelled (121); cut by the background hook it starts again and signs in (118). How its
    // failure ended is the sign-in chain's own to tell.
    return {IsCancel(failure) ? 121 : failure == Failure::kBackground ? 118 : 120, std::nullopt};
}

// The route that makes the class's first request fail the column's way; the later ones are
// answered by the module's routes.
std::string FailingRoute(const RequestClass& c, Failure failure) {
    std::string route = std::string(R"x({"path": ")x") + c.mPath + R"x(", "times": 1)x";
    if (c.mQuery) route += std::string(R"x(, "query": )x") + c.mQuery;
    switch (failure) {
    case Failure::kCut:
        route += c.mXml ? R"x(, "cut": 10, "headers": {"Content-Type": "application/xml"},
                    "body": "<?xml version=\"1.0\"?><users><user><userId>5002</userId></user></users>")x"
                        : R"x(, "cut": 5, "headers": {"Content-Type": "application/json"},
                    "body": "{\"resultCode\": 0, \"uid\": \"1001\", \"hwId\": 1234, \"productData\": []}")x";
        break;
    case Failure::kServerError: route += R"x(, "status": 503, "body": "down")x"; break;
    case Failure::kTryLater: route += R"x(, "status": 429, "body": "{\"resultCode\": -1}")x"; break;
    case Failure::kClientError:
        route += R"x(, "status": 403, "headers": {"Content-Type": "application/json"},
                    "body": "{\"message\": \"Not for this device\"}")x";
        break;
    case Failure::kRefused:
        route += c.mXml ? R"x(, "headers": {"Content-Type": "application/xml"},
                    "body": "<?xml version=\"1.0\"?><error code=\"20001\"/>")x"
                        : R"x(, "headers": {"Content-Type": "application/json"}, "body": "{\"resultCode\": -5}")x";
        break;
    default: route += R"x(, "stall": 30, "body": "{}")x"; break;  // out until given up
    }
    return route + "}";
}

// Store routes beside the module's: every paid record is granted.
constexpr const char* kStoreRoutes = R"(
  {"path": "/drm/api/iphone/recordPurchase", "headers": {"Content-Type": "application/json"},
   "body": "{\"resultCode\": 0, \"granted\": true}"},
  {"path": "/tracking/api/core/logEvent", "headers": {"Content-Type": "application/json"}, "body": "{\"resultCode\": 0}"},
  {"path": "/user/api/iphone/getAnonUid", "headers": {"Content-Type": "application/json"},
   "body": "{\"resultCode\": 0, \"uid\": \"1001\"}"})";

class QueueUnderFailure : public CertScriptTest<QZTest::kSocialCertScript> {
protected:
    // One row: a server whose first request of the class fails, a module started over it.
    void Run(const RequestClass& c, Failure failure) {
        SCOPED_TRACE(std::string(c.mName) + ", " + Name(failure));
        Serve(c, failure);
        Start(c);
        Act(c, failure);
        Check(c, failure);
        Stop();
    }

    void Stop() {
        mSocial.reset();
        mQueue.reset();
        mServices.reset();
        mFoundation.reset();
        mServer.reset();
    }

    void Serve(const RequestClass& c, Failure failure) {
        std::string routes;
        // Cancelled or dropped while queued, the class's request never goes out; the others fail on
        // the way.
        if (failure != Failure::kCancelQueued && failure != Failure::kFullDisk) routes += FailingRoute(c, failure) + ",";
        // A queue held by another request while the class's waits: a stalled upload (an uid
        // request for the upload itself).
        if (Held(failure))
            routes += std::string(R"({"path": ")") + (&c == &kUpload ? kUid.mPath : kUpload.mPath) +
                      R"(", "times": 1, "stall": 30, "body": "{}"},)";
        Serve(routes);
    }

    // A server whose routes are the given ones (each followed by a comma) before the module's.
    void Serve(const std::string& leading) {
        mDir = std::make_unique<QZTest::TempDir>();
        mHeard.clear();
        mLog.clear();
        std::string routes = R"({"routes": [)" + leading;
        const auto module = QZTest::ReadFileBytes(kModuleRoutes);
        std::string moduleText(module.begin(), module.end());
        const size_t open = moduleText.find('[');
        const size_t close = moduleText.rfind(']');
        routes += moduleText.substr(open + 1, close - open - 1) + "," + kStoreRoutes + "]}";
        ASSERT_TRUE(QZTest::WriteFileText(*mDir / "routes.json", routes));
        mServer = std::make_unique<QZTest::SocialServer>(*mDir, *sDir / "local.pem", *sDir / "server.key",
                                                         *mDir / "routes.json", "receipt-key-q");
        ASSERT_NE(mServer->Port(), 0);
    }

private:
    static bool Held(Failure failure) {
        return failure == Failure::kCancelQueued || failure == Failure::kWatch || failure == Failure::kFullDisk;
    }

protected:
    void Start(const RequestClass& c) {
        const std::string base = mServer->Url("");
        ASSERT_TRUE(QZTest::MakeModuleBundle(*mDir / "bundle", *sDir / "root.pem", base));
        ASSERT_EQ(QZTest::RunCommand({QZTest::Python(), QZTest::ToolPath("tracking_db.py"), *mDir / "bundle/trackingdb.sqlite"})
                      .mExitCode,
                  0);
        mFoundation = std::make_unique<Fdn::FoundationContext>(
            mLoop, Fdn::FoundationPaths{*mDir / "bundle", mDir->Path(), mDir->Path()});
        mFoundation->Log().SetSink([this](const std::string& line) { mLog += line + "\n"; });
        mServices = std::make_unique<QZ::Platform::Services::PlatformServices>(*mFoundation);
        mQueue = std::make_unique<QZ::Platform::Store::PaymentQueue>(*mFoundation);
        ASSERT_TRUE(mQueue->LoadScript(mPaymentScript).Ok());
        mSocial = std::make_unique<SocialContext>(*mFoundation);
        mSocial->SetPlatformServices(mServices.get());
        mSocial->SetMTXObserverFactory(QZ::Store::MakeMTXObserverFactory(*mQueue));
        auto user = std::make_shared<CoreUserInfo>();
        user->m_iHWID = 1234;
        user->m_iAppSellId = 77;
        user->m_QZUID = "1001";
        user->m_DeviceId = "DEV-Q";
        user->m_LangCode = "en";
        user->m_TempestGameCode = "ZMQ";
        mSocial->SetCoreUserInfo(user);
        // The askers listen as listener 1 (a screen would); the game hears what is nobody's. Both
        // are heard in one log, in the order delivered.
        // Each listener asks how a request ended, and what the server said, as it hears its end.
        mSocial->SetGameEventCallback([this](SocialEvent event, int32_t id, const Value& data) {
            mHeard.push_back({0, int(event), id, QZTest::Show(data), mSocial->GetRequestEnd(id), mSocial->GetErrorMessage(id)});
        });
        mSocial->VELD_RegisterListener(
            [this](SocialEvent event, int32_t id, const Value& data) {
                mHeard.push_back({kAskerListener, int(event), id, QZTest::Show(data), mSocial->GetRequestEnd(id),
                                  mSocial->GetErrorMessage(id)});
            },
            kAskerListener);
        mSocial->VELD_RegisterListener(
            [this](SocialEvent event, int32_t id, const Value& data) {
                mHeard.push_back({kEveryoneWitness, int(event), id, QZTest::Show(data), mSocial->GetRequestEnd(id),
                                  mSocial->GetErrorMessage(id)});
            },
            kEveryoneWitness);
        // Started as a run that already knows its device: no director of its own.
        mSocial->CheckMTXController();
        CoreController& controller = mSocial->GetController();
        controller.requestsQ.clear();
        controller.mFreeSpace = uint64_t(1) << 30;
        controller.dTransferLimit = kLimit;
        ServiceBases& bases = controller.mBases;
        for (std::string* each : {&bases.mUser, &bases.mZ2e, &bases.mProduct, &bases.mDrm, &bases.mTracking,
                                  &bases.mTempest, &bases.mCipgl, &bases.mDirector})
            *each = base;
        if (RecordsAPayment(c)) {
            // The catalogue the store sells from.
            const int32_t list = mSocial->GetAllStoreItems();
            mSocial->VELD_MapRequestToListener(kAskerListener, list);
            ASSERT_TRUE(Await([&] { return Ends(list, {7}) == 1; })) << mLog;
        }
        if (&c == &kFriends) {
            KappaAccount& account = mSocial->GetKappaAccount();
            account.KappaInit();
            account.SetSignedIn(true);
            account.KappaSetAuthToken("auth-a");
            account.Session().mKeystoneId = 5001;
            account.KappaGetCurrentUser()->keystoneId = "5001";
        }
        if (&c == &kUpload)
            for (int i = 0; i < 3; ++i)
                mSocial->LogTrackingEvent(30000, 1, Value("v"), 2, Value(1), Fdn::Date::Now(mLoop.GetClock()));
    }

private:
    int32_t Ask(const RequestClass& c) {
        CoreUserInfo& user = *mSocial->GetCoreUserInfo();
        if (&c == &kDirector || &c == &kNewDeviceLogin || &c == &kNewDevicePurchase) user.m_iHWID = -1;
        if (&c == &kUid) user.m_QZUID.reset();
        if (&c == &kItemList) {
            user.m_ItemsLastUpdatedTime.reset();
            user.m_LangCode = "fr";
        }
        if (&c == &kDirector || &c == &kUid || &c == &kItemList) return mSocial->GetAllStoreItems();
        if (&c == &kLogin || &c == &kNewDeviceLogin) return mSocial->StartAutoLogin();
        if (&c == &kRestore) return mSocial->RestoreStoreItems();
        if (IsPurchase(c)) return mSocial->PurchaseStoreItem(1);
        if (&c == &kUpload) {
            mSocial->ForcePostTrackingEvents();
            return 0;  // an upload reports under its own id
        }
        return mSocial->VELD_GetFriendList(true, 0);
    }

    void Act(const RequestClass& c, Failure failure) {
        if (Held(failure)) {
            // The holder goes out first and stays out.
            if (&c == &kUpload) {
                mSocial->GetCoreUserInfo()->m_QZUID.reset();
                mSocial->GetController().addState(CoreRequestKind::kGetLatestUid, mSocial->getNextRequestId());
            } else {
                mSocial->LogTrackingEvent(30000, 1, Value("v"), 2, Value(1), Fdn::Date::Now(mLoop.GetClock()));
                mSocial->ForcePostTrackingEvents();
            }
            ASSERT_TRUE(Await([&] { return mSocial->GetController().bRequestInPending; }));
        }
        mAsker = Ask(c);
        mSocial->VELD_MapRequestToListener(kAskerListener, mAsker);
        // A chain queues its first request on its own next pass; a payment's record is queued once
        // the platform store has taken it (behind the director, which the probe then need not ask).
        if (&c == &kLogin || &c == &kNewDeviceLogin) {
            ASSERT_TRUE(Await([&] {
                const CoreController& controller = mSocial->GetController();
                return !controller.requestsQ.empty() || !controller.NetworkObjectIds().empty();
            }));
        }
        if (&c == &kNewDevicePurchase) {
            ASSERT_TRUE(Await([&] { return mSocial->GetController().HoldsRequestId(mAsker); }));
        }
        // Queued behind it in the same turn: it must go out whatever becomes of the class's request
        // (the background hook ends it too: the next one is asked once the program is back).
        const auto probe = [&] { mSocial->VELD_MapRequestToListener(kAskerListener, mProbe = mSocial->GetBanners(1)); };
        if (failure != Failure::kBackground && failure != Failure::kFullDisk) probe();
        const auto logged = [&] { return !mServer->Logged(std::string("REQUEST ") + (&c == &kUpload ? "POST " : "GET ") + c.mPath).empty(); };
        switch (failure) {
        case Failure::kCancelInFlight:
            ASSERT_TRUE(Await(logged)) << mServer->Log();
            if (&c == &kPurchase || &c == &kRestore) {
                ASSERT_TRUE(Await([&] { return InFlight(c); }));
            }
            mSocial->CancelCoreRequest(mAsker);
            break;
        case Failure::kCancelQueued:
            if (RecordsAPayment(c)) {
                ASSERT_TRUE(Await([&] { return Queued(c); }));  // the payment's record, behind the holder
            }
            mSocial->CancelCoreRequest(mAsker);
            // Then the holder, the module's own upload, is cancelled too: the queue goes on at
            // once rather than at the limit.
            mSocial->CancelCoreRequest(0);
            break;
        case Failure::kBackground:
            ASSERT_TRUE(Await(logged)) << mServer->Log();
            mSocial->BackgroundCoreMain();
            mLoop.RunUntil([] { return false; }, 0.3);
            mSocial->ForegroundCoreMain();
            // The automatic sign-in starts again: the new one answers its asker.
            if (&c == &kLogin || &c == &kNewDeviceLogin) mSocial->VELD_MapRequestToListener(kAskerListener, mAsker = mSocial->GetLoginRequestId());
            probe();
            break;
        case Failure::kFullDisk:
            if (RecordsAPayment(c)) {
                ASSERT_TRUE(Await([&] { return Queued(c); }));
            }
            // Documents fills up: what waits is dropped once the holder has gone (cancelled here,
            // so the drop comes before any watch of the request's); the next request is asked once
            // there is room again.
            mSocial->GetController().mFreeSpace = 0;
            mSocial->CancelCoreRequest(0);
            ASSERT_TRUE(Await([&] { return Ends(mAsker, c.mEnds) > 0; })) << Heard();
            mSocial->GetController().mFreeSpace = uint64_t(1) << 30;
            probe();
            break;
        default: break;
        }
    }

    bool InFlight(const RequestClass& c) const {
        const CoreController& controller = mSocial->GetController();
        return controller.GetNetworkObject(mAsker) &&
               controller.GetNetworkObject(mAsker)->networkState ==
                   int32_t(IsPurchase(c) ? CoreRequestKind::kRecordPurchase : CoreRequestKind::kRecordRestoredPurchase);
    }
    bool Queued(const RequestClass& c) const {
        const int32_t kind =
            int32_t(IsPurchase(c) ? CoreRequestKind::kRecordPurchase : CoreRequestKind::kRecordRestoredPurchase);
        const auto& queue = mSocial->GetController().requestsQ;
        return std::any_of(queue.begin(), queue.end(),
                           [&](const Fdn::Dictionary& r) { return r.Get("currState").IntValue() == kind; });
    }

    void CheckTheEnd(const RequestClass& c, Failure failure) {
        const RowEnd expected = ExpectedEnd(c, failure);
        EXPECT_EQ(Ends(mAsker, {expected.mEvent}), 1) << Heard();
        for (const HeardEvent& e : mHeard) {
            if (e.mId != mAsker || e.mEvent != expected.mEvent || !expected.mEnd) continue;
            EXPECT_EQ(int(e.mEnd), int(*expected.mEnd)) << "listener " << e.mListener << " heard " << e.mEvent;
            // The reason a 4xx gave reaches whoever hears the refusal.
            if (failure == Failure::kClientError) {
                EXPECT_EQ(e.mMessage.value_or("(none)"), "Not for this device") << "listener " << e.mListener;
            }
        }
    }

    void Check(const RequestClass& c, Failure failure) {
        if (c.mSilentCancel && (failure == Failure::kCancelInFlight || failure == Failure::kCancelQueued)) {
            // The chain still hears how its request ended, and is gone; its asker hears nothing.
            ASSERT_TRUE(Await([&] { return Ends(mProbe, {21, 22, 36}) > 0; })) << Heard();
            Settle();
            EXPECT_EQ(Ends(mProbe, {21}), 1) << Heard();
            EXPECT_EQ(Ends(mAsker, c.mEnds), 0) << Heard();
            EXPECT_EQ(mSocial->GetChainedRequestManager().ChainCount(), 0u);
            return;
        }
        // The request behind it goes out and is answered.
        ASSERT_TRUE(Await([&] { return Ends(mProbe, {21, 22, 36}) > 0 && Ends(mAsker, c.mEnds) > 0; }))
            << Heard() << mServer->Log() << mLog;
        Settle();
        EXPECT_EQ(Ends(mProbe, {21, 22, 36}), 1) << Heard();
        EXPECT_EQ(Ends(mProbe, {21}), 1) << Heard();
        EXPECT_EQ(Ends(mAsker, c.mEnds), 1) << Heard();
        CheckTheEnd(c, failure);
        EXPECT_EQ(mSocial->GetChainedRequestManager().ChainCount(), 0u);
        EXPECT_FALSE(mSocial->GetController().bRequestInPending);
        if (failure == Failure::kFullDisk) {
            // Ended by the drop itself: the game was told of the full disk before the asker's end.
            const auto full = std::find_if(mHeard.begin(), mHeard.end(), [](const HeardEvent& e) { return e.mEvent == 65; });
            const auto end = std::find_if(mHeard.begin(), mHeard.end(),
                                          [&](const HeardEvent& e) { return e.mId == mAsker && c.mEnds.count(e.mEvent); });
            EXPECT_TRUE(full < end) << Heard();
        }
        // Requests the module asks for itself end without a word to the game (the upload that held
        // the queue was forced as the game would).
        for (const HeardEvent& e : mHeard)
            if (e.mListener == 0 && e.mId != mAsker && e.mId != mProbe && !(Held(failure) && e.mId == 0) &&
                (e.mEvent == 7 || e.mEvent == 8 || e.mEvent == 36))
                ADD_FAILURE() << "the game heard " << e.mEvent << " for request " << e.mId << "\n" << Heard();
        if (IsPurchase(c)) CheckThePaymentIsKept(c, failure);
        // A failed restore names an item of its own.
        for (const HeardEvent& e : mHeard) {
            if (&c == &kRestore && e.mId == mAsker && e.mEvent == 20 && e.mData.find("itemSellId") != std::string::npos) {
                EXPECT_TRUE(e.mData.find("itemSellId: 3") != std::string::npos ||
                            e.mData.find("itemSellId: 4") != std::string::npos)
                    << e.mData;
            }
        }
    }

    // The first payment is recorded again (by the product's next purchase, or once the server
    // answers again), never refused as a purchase in progress; when the server refused its record
    // the payment is finished, its asker told so with the transaction and the server's reason, and
    // the next purchase pays anew. Each payment's record reaches the server once, and once more
    // when its first record failed on the way.
    void CheckThePaymentIsKept(const RequestClass& c, Failure failure) {
        if (&c == &kPurchase && IsRefusal(failure)) {
            const auto refused = std::find_if(mHeard.begin(), mHeard.end(),
                                              [&](const HeardEvent& e) { return e.mId == mAsker && e.mEvent == 17; });
            ASSERT_NE(refused, mHeard.end());
            for (const char* shown : {"recordRefused: 1", "transactionId: ", "askerListener: 1"})
                EXPECT_NE(refused->mData.find(shown), std::string::npos) << shown << " in " << refused->mData;
            if (failure == Failure::kClientError) {
                EXPECT_NE(refused->mData.find("message: Not for this device"), std::string::npos) << refused->mData;
            }
        }
        const int32_t again = mSocial->PurchaseStoreItem(1);
        mSocial->VELD_MapRequestToListener(kAskerListener, again);
        ASSERT_TRUE(Await([&] { return Ends(again, {16, 17, 36}) > 0; })) << Heard();

        Settle();
        EXPECT_EQ(Ends(again, {16, 17, 36}), 1) << Heard();
        EXPECT_EQ(Ends(again, {16}), 1) << Heard();
        // The records of each transaction, in the order the transactions first came.
        std::vector<std::pair<std::string, int>> records;
        for (const std::string& line : mServer->Logged("REQUEST GET /drm/api/iphone/recordPurchase"))
            if (line.find("restore=false") != std::string::npos) {
                const size_t at = line.find("transactionId=");
                const std::string transaction = line.substr(at, line.find('&', at) - at);
                const auto known = std::find_if(records.begin(), records.end(),
                                                [&](const auto& entry) { return entry.first == transaction; });
                if (known == records.end())
                    records.emplace_back(transaction, 1);
                else
                    ++known->second;
            }
        // The record itself went out and failed: that payment is recorded again by the next purchase.
        const bool failedOnTheWay = &c == &kPurchase && failure != Failure::kCancelQueued &&
                                    failure != Failure::kFullDisk && !IsRefusal(failure);
        std::vector<int> counts;
        for (const auto& entry : records) counts.push_back(entry.second);
        ASSERT_FALSE(counts.empty()) << mServer->Log();
        EXPECT_EQ(counts.front(), failedOnTheWay ? 2 : 1) << mServer->Log();
        for (size_t i = 1; i < counts.size(); ++i) EXPECT_EQ(counts[i], 1) << mServer->Log();
        if (&c == &kPurchase && IsRefusal(failure)) {
            EXPECT_EQ(counts.size(), 2u) << mServer->Log();
        }
        EXPECT_EQ(Heard().find("-3333"), std::string::npos) << Heard();
    }

protected:
    // The deliveries of these events under the id, on every listener: one to every listener (which
    // the witness hears last) counts once.
    int Ends(int32_t id, const std::set<int>& events) const {
        int ends = 0;
        for (size_t i = 0; i < mHeard.size(); ++i) {
            const HeardEvent& e = mHeard[i];
            if (e.mId != id || !events.count(e.mEvent)) continue;
            if (e.mListener == kEveryoneWitness) {
                ++ends;
                continue;
            }
            // A copy of a delivery to everyone: the witness hears the same right after the others.
            bool copy = false;
            for (size_t j = i + 1; j < mHeard.size() && j <= i + 2 && !copy; ++j)
                copy = mHeard[j].mListener == kEveryoneWitness && mHeard[j].mEvent == e.mEvent && mHeard[j].mId == e.mId &&
                       mHeard[j].mData == e.mData;
            if (!copy) ++ends;
        }
        return ends;
    }
    bool Await(const std::function<bool()>& done) { return mLoop.RunUntil(done, 40); }
    // Long enough for a second end to show, were there one.
    void Settle() {
        mLoop.RunUntil(
            [&] {
                const CoreController& controller = mSocial->GetController();
                return controller.requestsQ.empty() && controller.responseQ.empty() &&
                       controller.NetworkObjectIds().empty() && mSocial->GetChainedRequestManager().ChainCount() == 0;
            },
            3 * kLimit);
        mLoop.RunUntil([] { return false; }, 0.5);
    }
    std::string Heard() const {
        std::string text;
        for (const HeardEvent& e : mHeard)
            text += "listener " + std::to_string(e.mListener) + ": " + std::to_string(e.mEvent) + " " +
                    std::to_string(e.mId) + " " + e.mData + " (end " + std::to_string(int(e.mEnd)) + ")\n";
        return text;
    }

    struct HeardEvent {
        int mListener;
        int mEvent;
        int32_t mId;
        std::string mData;
        RequestEnd mEnd = RequestEnd::kNotFailed;
        std::optional<std::string> mMessage;  // the server's words logged for the id
    };
    std::unique_ptr<QZTest::TempDir> mDir;
    std::unique_ptr<QZTest::SocialServer> mServer;
    QZ::Platform::RunLoop mLoop;
    std::unique_ptr<Fdn::FoundationContext> mFoundation;
    std::unique_ptr<QZ::Platform::Services::PlatformServices> mServices;
    std::unique_ptr<QZ::Platform::Store::PaymentQueue> mQueue;
    std::unique_ptr<SocialContext> mSocial;
    std::vector<HeardEvent> mHeard;
    std::string mLog;
    std::string mPaymentScript = R"({"key": "receipt-key-q", "products": {"com.qz.mtx.1": {"outcome": "purchased"}},
                                     "restore": {"owned": ["com.qz.mtx.3", "com.qz.mtx.4"]}})";
    int32_t mAsker = -1;
    int32_t mProbe = -1;

    void RunColumn(Failure failure) {
        for (const RequestClass* c : kClasses) {
            if (failure == Failure::kWatch && !c->mWatched) continue;
            if ((failure == Failure::kCancelInFlight || failure == Failure::kCancelQueued) && !c->mCancellable) continue;
            if (failure == Failure::kFullDisk && (c == &kUpload || c == &kFriends)) continue;
            Run(*c, failure);
            if (HasFatalFailure()) return;
        }
    }
};

// One suite a column, so the columns run side by side.
class QueueSilent : public QueueUnderFailure {};
class QueueCut : public QueueUnderFailure {};
class QueueServerError : public QueueUnderFailure {};
class QueueTryLater : public QueueUnderFailure {};
class QueueRefused : public QueueUnderFailure {};
class QueueClientError : public QueueUnderFailure {};
class QueueCancelInFlight : public QueueUnderFailure {};
class QueueCancelQueued : public QueueUnderFailure {};
class QueueBackground : public QueueUnderFailure {};
class QueueWatch : public QueueUnderFailure {};
class QueueFullDisk : public QueueUnderFailure {};

TEST_F(QueueSilent, EveryClassEndsOnceAndTheQueueGoesOn) { RunColumn(Failure::kSilent); }
TEST_F(QueueCut, EveryClassEndsOnceAndTheQueueGoesOn) { RunColumn(Failure::kCut); }
TEST_F(QueueServerError, EveryClassEndsOnceAndTheQueueGoesOn) { RunColumn(Failure::kServerError); }
// "Try later" is no answer, as a 5xx is, for every class alike.
TEST_F(QueueTryLater, EveryClassEndsOnceAndTheQueueGoesOn) { RunColumn(Failure::kTryLater); }
TEST_F(QueueRefused, EveryClassEndsOnceAndTheQueueGoesOn) { RunColumn(Failure::kRefused); }
TEST_F(QueueClientError, EveryClassEndsOnceAndTheQueueGoesOn) { RunColumn(Failure::kClientError); }
TEST_F(QueueCancelInFlight, EveryClassEndsOnceAndTheQueueGoesOn) { RunColumn(Failure::kCancelInFlight); }
TEST_F(QueueCancelQueued, EveryClassEndsOnceAndTheQueueGoesOn) { RunColumn(Failure::kCancelQueued); }
TEST_F(QueueBackground, EveryClassEndsOnceAndTheQueueGoesOn) { RunColumn(Failure::kBackground); }
TEST_F(QueueWatch, EveryClassEndsOnceAndTheQueueGoesOn) { RunColumn(Failure::kWatch); }
TEST_F(QueueFullDisk, EveryClassEndsOnceAndTheQueueGoesOn) { RunColumn(Failure::kFullDisk); }

// Askers whose requests wait on the same identity requests, and cancels that meet an answer.
class QueueAskers : public QueueUnderFailure {
protected:
    // A started module over a server with the given leading routes, with a transfer limit no
    // step of these cases waits out.
    void Open(const std::string& routes, const RequestClass& c = kDirector) {
        Serve(routes);
        if (HasFatalFailure()) return;
        Start(c);
        if (HasFatalFailure()) return;
        mSocial->GetController().dTransferLimit = 20;
    }
    int32_t Bound(int32_t id) { return mSocial->VELD_MapRequestToListener(kAskerListener, id); }
};

// Two requests wait for the uid, the second asked while the first one's uid request is out: each
// hears its own answer, once.
TEST_F(QueueAskers, EachRequestWaitingForTheUidKeepsItsOwnNextStep) {
    Open(std::string(R"({"path": ")") + kUid.mPath + R"(", "times": 1, "stall": 1, "headers": {"Content-Type": "application/json"},
                     "body": "{\"resultCode\":0,\"uid\":\"1001\"}"},)");
    ASSERT_FALSE(HasFatalFailure());
    mSocial->GetCoreUserInfo()->m_QZUID.reset();
    const int32_t banner = Bound(mSocial->GetBanners(1));
    ASSERT_TRUE(Await([&] { return mSocial->GetController().GetNetworkObject(banner) != nullptr; }));
    const int32_t list = Bound(mSocial->GetAllStoreItems());
    ASSERT_TRUE(Await([&] { return Ends(banner, {21, 22, 36, 7, 8}) > 0 && Ends(list, {21, 22, 36, 7, 8}) > 0; }))
        << Heard() << mServer->Log();
    Settle();
    EXPECT_EQ(Ends(banner, {21}), 1) << Heard();
    EXPECT_EQ(Ends(banner, {21, 22, 36, 7, 8}), 1) << Heard();
    EXPECT_EQ(Ends(list, {7}), 1) << Heard();
    EXPECT_EQ(Ends(list, {21, 22, 36, 7, 8}), 1) << Heard();
    Stop();
}

// A director queued under the id of a transfer still out waits for that transfer, and nothing
// queued after it goes ahead of it: the item list asked meanwhile needs the hardware id its answer
// brings, and goes out with it.
TEST_F(QueueAskers, NothingGoesAheadOfAnIdentityRequestWaitingForItsId) {
    Open(R"({"path": "/z2e/api/core/getBanner", "times": 1, "stall": 2, "headers": {"Content-Type": "application/json"},
             "body": "{\"resultCode\": 0}"},)");
    ASSERT_FALSE(HasFatalFailure());
    CoreController& controller = mSocial->GetController();
    const int32_t banner = Bound(mSocial->GetBanners(1));
    ASSERT_TRUE(Await([&] { return controller.GetNetworkObject(banner) != nullptr; }));
    mSocial->GetCoreUserInfo()->m_iHWID = -1;
    controller.addState(CoreRequestKind::kGetDirectionByBundle, banner);
    mSocial->GetCoreUserInfo()->m_ItemsLastUpdatedTime.reset();
    const int32_t list = Bound(mSocial->GetAllStoreItems());
    ASSERT_TRUE(Await([&] { return Ends(list, {7, 8, 36}) > 0; })) << Heard() << mServer->Log();
    const std::string asked = "REQUEST GET " + std::string(kItemList.mPath);
    const std::vector<std::string> lists = mServer->Logged(asked);
    ASSERT_EQ(lists.size(), 1u) << mServer->Log();
    EXPECT_NE(lists.front().find("hwId=1234"), std::string::npos) << lists.front();
    const std::string log = mServer->Log();
    EXPECT_LT(log.find("REQUEST GET " + std::string(kDirector.mPath)), log.find(asked)) << log;
    EXPECT_EQ(Ends(list, {7}), 1) << Heard();
    Stop();
}

// A request whose connection never opened never left: its asker hears its failure, and the core
// says it was not sent (no server refused it, and nothing of it may have been made). A table over
// every way a connection fails to open: a bad URL, a scheme not served, a host not found, nobody
// listening, a server whose certificate names another host.
TEST_F(QueueAskers, ARequestWhoseConnectionNeverOpenedWasNotSent) {
    Open("");
    ASSERT_FALSE(HasFatalFailure());
    QZTest::TempDir elsewhereDir;
    QZTest::SocialServer elsewhere{elsewhereDir, *sDir / "elsewhere.pem", *sDir / "server.key"};
    ASSERT_NE(elsewhere.Port(), 0);
    std::string& banners = mSocial->GetController().mBases.mZ2e;
    for (const std::string& base : {std::string(kPlaceholderBase), std::string("ftp://localhost:1"),
                                    std::string("https://nosuchhost.invalid"), std::string("https://localhost:1"),
                                    elsewhere.Url("")}) {
        SCOPED_TRACE(base);
        banners = base;
        const int32_t banner = Bound(mSocial->GetBanners(1));
        ASSERT_TRUE(Await([&] { return Ends(banner, {21, 22, 36}) > 0; })) << Heard();
        const auto end = std::find_if(mHeard.begin(), mHeard.end(), [&](const HeardEvent& e) { return e.mId == banner; });
        EXPECT_EQ(end->mEvent, 36) << Heard();
        EXPECT_EQ(end->mEnd, RequestEnd::kNotSent) << Heard();
    }
    Stop();
}

// The director's or the uid request's answer has come but is not processed yet when the asker
// cancels the request that waits on it: the request ends as cancelled, once, and never goes out.
TEST_F(QueueAskers, ACancelMeetingTheAnswerOfTheRequestInFrontEndsTheRequestBehindIt) {
    struct Case {
        const char* mName;
        int32_t mInFront;
    };
    for (const Case& each : {Case{"director", int32_t(CoreRequestKind::kGetDirectionByBundle)},
                             Case{"uid request", int32_t(CoreRequestKind::kGetLatestUid)}}) {
        SCOPED_TRACE(each.mName);
        Open("");
        ASSERT_FALSE(HasFatalFailure());
        CoreController& controller = mSocial->GetController();
        if (each.mInFront == int32_t(CoreRequestKind::kGetDirectionByBundle))
            mSocial->GetCoreUserInfo()->m_iHWID = -1;
        else
            mSocial->GetCoreUserInfo()->m_QZUID.reset();
        mSocial->GetCoreUserInfo()->m_ItemsLastUpdatedTime.reset();
        const int32_t list = Bound(mSocial->GetAllStoreItems());
        ASSERT_TRUE(Await([&] {
            const CoreNetwork* transfer = controller.GetNetworkObject(list);
            return transfer && transfer->networkState == each.mInFront;
        }));
        // The tick waits while the answer comes, so it is in hand when the cancel meets it.
        controller.StopMTXTimer();
        ASSERT_TRUE(Await([&] { return controller.HasResponseFor(list); })) << mServer->Log();
        mSocial->CancelCoreRequest(list);
        controller.StartMTXTimer();
        ASSERT_TRUE(Await([&] { return Ends(list, {7, 8, 36}) > 0; })) << Heard();
        Settle();
        EXPECT_EQ(Ends(list, {7, 8, 36}), 1) << Heard();
        EXPECT_EQ(Ends(list, {8}), 1) << Heard();
        EXPECT_TRUE(mServer->Logged("REQUEST GET " + std::string(kItemList.mPath)).empty()) << mServer->Log();
        // The queue goes on.
        const int32_t probe = Bound(mSocial->GetBanners(1));
        ASSERT_TRUE(Await([&] { return Ends(probe, {21, 22, 36}) > 0; })) << Heard();
        EXPECT_EQ(Ends(probe, {21}), 1) << Heard();
        Stop();
    }
}

// A purchase cancelled while the platform store still takes its payment keeps its id: the payment,
// when it comes, is recorded under it, and no other request can have been given it meanwhile.
TEST_F(QueueAskers, APurchaseCancelledBeforeItsPaymentKeepsItsIdForThePayment) {
    mPaymentScript = R"({"key": "receipt-key-q",
                         "products": {"com.qz.mtx.1": {"outcome": "deferred", "settle": "purchased", "settleAfter": 1}}})";
    Open("", kPurchase);
    ASSERT_FALSE(HasFatalFailure());
    const int32_t purchase = Bound(mSocial->PurchaseStoreItem(1));
    // The platform store has the payment.
    ASSERT_TRUE(Await([&] { return Ends(purchase, {15}) > 0; })) << Heard();
    mSocial->CancelCoreRequest(purchase);
    EXPECT_TRUE(mSocial->GetController().networkRequests.Contains(purchase));
    ASSERT_TRUE(Await([&] { return !mServer->Logged("REQUEST GET /drm/api/iphone/recordPurchase").empty(); }))
        << mServer->Log() << mLog;
    const std::string record = mServer->Logged("REQUEST GET /drm/api/iphone/recordPurchase").front();
    EXPECT_NE(record.find("sellId=1"), std::string::npos) << record;
    ASSERT_TRUE(Await([&] { return Ends(purchase, {16, 17, 36}) > 0; })) << Heard();
    Settle();
    EXPECT_EQ(Ends(purchase, {16, 17, 36}), 1) << Heard();
    EXPECT_FALSE(mSocial->GetController().networkRequests.Contains(purchase));
    Stop();
}

// A restore of two items whose first record the server answers slowly: the second waits for
// that answer (one transfer per id), but a request asked meanwhile by another asker does not.
TEST_F(QueueAskers, ARestoreWaitingOnItsFirstRecordHoldsBackOnlyItsOwn) {
    Open(std::string(R"({"path": ")") + kRestore.mPath + R"(", "times": 1, "stall": 3, "headers": {"Content-Type": "application/json"},
                     "body": "{\"resultCode\": 0, \"granted\": true}"},)",
         kRestore);
    ASSERT_FALSE(HasFatalFailure());
    const int32_t restore = Bound(mSocial->RestoreStoreItems());
    ASSERT_TRUE(Await([&] {
        const CoreController& controller = mSocial->GetController();
        return controller.GetNetworkObject(restore) != nullptr && controller.IsRequestQueued(restore);
    })) << Heard() << mServer->Log();
    const int32_t banner = Bound(mSocial->GetBanners(1));
    ASSERT_TRUE(Await([&] { return Ends(restore, kRestore.mEnds) > 0 && Ends(banner, {21, 22, 36}) > 0; })) << Heard();
    const auto first = std::find_if(mHeard.begin(), mHeard.end(), [&](const HeardEvent& e) {
        return (e.mId == restore && kRestore.mEnds.count(e.mEvent)) || (e.mId == banner && e.mEvent == 21);
    });
    ASSERT_NE(first, mHeard.end());
    EXPECT_EQ(first->mId, banner) << Heard();
    Settle();
    EXPECT_EQ(Ends(restore, {19}), 1) << Heard();
    EXPECT_EQ(Ends(restore, kRestore.mEnds), 1) << Heard();
    Stop();
}

// The automatic sign-in waits on a server that does not answer; the window is hidden and shown
// late in that wait. The sign-in starts again at the foreground but keeps what was left of its
// limit: it ends before a request asked while the window was hidden, which has a whole limit of its
// own and goes out first, gives up.
TEST_F(QueueAskers, ASignInCutByTheBackgroundKeepsWhatWasLeftOfItsLimit) {
    constexpr double kSignInLimit = 6;
    Open(std::string(R"({"path": ")") + kLogin.mPath + R"(", "stall": 30, "body": "{}"},
         {"path": "/z2e/api/core/getBanner", "stall": 30, "body": "{}"},)",
         kLogin);
    ASSERT_FALSE(HasFatalFailure());
    mSocial->GetController().dTransferLimit = kSignInLimit;
    mSocial->GetController().dSignInLimit = kSignInLimit;
    Bound(mSocial->StartAutoLogin());
    ASSERT_TRUE(Await([&] { return !mServer->Logged(std::string("REQUEST GET ") + kLogin.mPath).empty(); }));
    mLoop.RunUntil([] { return false; }, kSignInLimit - 1.5);
    mSocial->BackgroundCoreMain();
    const int32_t probe = Bound(mSocial->GetBanners(1));
    mLoop.RunUntil([] { return false; }, 0.3);
    mSocial->ForegroundCoreMain();
    const int32_t login = Bound(mSocial->GetLoginRequestId());
    const std::set<int> loginEnds{118, 119, 120, 121, 36};
    ASSERT_TRUE(Await([&] { return Ends(login, loginEnds) > 0 && Ends(probe, {21, 22, 36}) > 0; })) << Heard();
    const auto first = std::find_if(mHeard.begin(), mHeard.end(), [&](const HeardEvent& e) {
        return (e.mId == login && loginEnds.count(e.mEvent)) || (e.mId == probe && e.mEvent == 36);
    });
    ASSERT_NE(first, mHeard.end());
    EXPECT_EQ(first->mId, login) << Heard();
    EXPECT_EQ(first->mEvent, 120) << Heard();
    Settle();
    EXPECT_EQ(Ends(login, loginEnds), 1) << Heard();
    Stop();
}

}  // namespace
