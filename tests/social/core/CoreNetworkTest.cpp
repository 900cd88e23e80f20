// The transport against tools/fake_social_server.py over TLS: the version pair in the module's
// URLs, values decoded once by Python, resumed item downloads, the answer records, refused
// connections, and a debug log without the fixture's secrets.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/foundation/url/UrlEscape.h"

#include "platform/foundation/FoundationContext.h"
#include "platform/foundation/runloop/RunLoop.h"
#include "social/core/CoreController.h"
#include "social/core/CoreNetwork.h"
#include "social/core/CoreUserInfo.h"
#include "social/core/MTX_Module.h"
#include "social/core/SocialContext.h"
#include "tests/social/support/FakeSocialSession.h"
#include "tests/social/support/InfoPlist.h"
#include "tests/support/SocialServer.h"

namespace {

using namespace QZ::Social;
using QZ::Platform::RunLoop;
using QZ::Platform::Foundation::Bytes;
using QZ::Platform::Foundation::Dictionary;
using QZ::Platform::Foundation::FoundationContext;
using QZ::Platform::Foundation::Value;
using QZTest::SocialServer;

// Fixture that wires a real SocialContext to a local TLS server. A test queues a request kind on
// the controller and turns mLoop. The request goes to mServer, the answer record lands in
// mAnswers, and the context then processes it and reports events into mHeard. The assertions
// compare that record, the server's own log and the context's state.
class CoreNetworkTest : public CertScriptTest<QZTest::kSocialCertScript> {
protected:
    void SetUp() override {
        ASSERT_TRUE(sMade);
        ASSERT_NE(mServer.Port(), 0);
        // The server is a member, so it already listens here and its port can go into the plist.
        // The bundle also carries root.pem, which lets the client accept the server's certificate;
        // without it the TLS connections would be refused.
        ASSERT_TRUE(QZTest::MakeTrustingBundle(
            mDir / "bundle", *sDir / "root.pem",
            "{\"CFBundleVersion\": \"1.2.0\", \"CFBundleIdentifier\": \"com.zorbmq.test\", "
            "\"SocialDeployment\": {\"director\": {\"live\": \"" + mServer.Url("") + "\"}}}"));
        // The tracking table has to be in the bundle before the contexts below are built on it.
        const auto made = QZTest::RunCommand(
            {QZTest::Python(), QZTest::ToolPath("tracking_db.py"), mDir / "bundle/trackingdb.sqlite"});
        ASSERT_EQ(made.mExitCode, 0) << made.mOutput;
        // The bundle is a subdirectory and the two other paths are the temporary directory itself,
        // so files written at run time land beside the bundle. The upload test later opens its
        // database there.
        mFoundation = std::make_unique<FoundationContext>(mLoop, QZ::Platform::Foundation::FoundationPaths{
                                                                     mDir / "bundle", mDir.Path(), mDir.Path()});
        mSocial = std::make_unique<SocialContext>(*mFoundation);
        mFoundation->Log().SetSink([this](const std::string& line) { mLog += line + "\n"; });
        mFoundation->Log().SetDebugEnabled(true);
        auto user = std::make_shared<CoreUserInfo>();
        // These values are distinct on purpose: they reappear in the expected queries and upload
        // bodies, for example 1234 as hwId and 77 as sellId.
        user->m_iHWID = 1234;
        user->m_iAppProdId = 55;
        user->m_iAppSellId = 77;
        user->m_QZUID = "u1";
        user->m_LangCode = "de";
        user->m_DeviceId = "DEV1";
        mSocial->SetCoreUserInfo(user);
        mSocial->CheckMTXController();
        Controller().requestsQ.clear();  // the start's director request
        // The plus sign makes encoding visible: it has to travel as %2B, since a query parser
        // reads a bare plus as a space.
        mSocial->GetCoreUserInfo()->m_AppVersion = "1.2+b";  // the bundle has none
        CoreController& c = Controller();
        // Set by hand to 2^30 = 1073741824, far above 9800, the largest pack size used in these
        // tests.
        c.mFreeSpace = uint64_t(1) << 30;
        const std::string base = mServer.Url("");
        // Seven bases point at the one server, so the tests tell the services apart by path alone,
        // such as /user, /drm or /tracking.
        for (std::string* b : {&c.mBases.mDirector, &c.mBases.mUser, &c.mBases.mZ2e, &c.mBases.mProduct, &c.mBases.mDrm,
                               &c.mBases.mTracking, &c.mBases.mTempest})
            *b = base;
        // The record is stored first and then handed to the context, whose result is returned.
        // Tests can thus wait on mAnswers and still see the effects of normal processing, such as
        // a changed hardware id.
        c.SetResponseProcessor([this](const Dictionary& answer) {
            mAnswers.push_back(answer);
            return mSocial->ProcessResponse(answer);
        });
        // Events are kept as text, "event id", followed by the data's description when there is
        // data. Event 36 for request 5 without data becomes "36 5".
        mSocial->SetGameEventCallback([this](SocialEvent event, int32_t id, const Value& data) {
            mHeard.push_back(std::to_string(int(event)) + " " + std::to_string(id) + (data.IsNull() ? "" : " " + data.Describe()));
        });
    }
    CoreController& Controller() { return mSocial->GetController(); }

    // Queues the kind and turns the loop until its answer record is processed.
    Dictionary Send(CoreRequestKind kind, int32_t requestId) {
        // The count is taken before queueing, and any new answer ends the wait. No other request
        // may therefore be outstanding, or its record would be returned instead.
        const size_t before = mAnswers.size();
        // Parameters for the request belong in paramsDictionary before this call.
        Controller().addState(kind, requestId);
        EXPECT_TRUE(mLoop.RunUntil([&] { return mAnswers.size() > before; }, 30));
        // A timeout fails the test through the EXPECT above but does not stop it; the empty
        // dictionary keeps the caller from reading a stale or absent record.
        return mAnswers.size() > before ? mAnswers.back() : Dictionary();
    }
    // The logged request lines of a path.
    std::vector<std::string> Logged(const std::string& prefix) const { return mServer.Logged(prefix); }
    // Prepares a download without sending it; the caller follows with Send and kDownloadItem. The
    // catalogue key is the sell id as decimal text and must match mItemSellId, because the product
    // found there supplies the expected size.
    void Download(const std::string& path, int32_t packSize, int32_t sellId) {
        auto product = std::make_shared<MTXProduct>();
        product->m_iSellId = sellId;
        product->m_iPackSize = packSize;
        mSocial->GetStoreCatalogue()[std::to_string(sellId)] = product;
        Controller().mItemSellId = sellId;
        // The host is given explicitly here, unlike the bases, which take the default of Url.
        Controller().paramsDictionary.Set("fileURL", mServer.Url(path, "127.0.0.1"));
        Controller().paramsDictionary.Set("itemIdentifier", "pack");
    }

    // The order of these members matters. The server takes mDir, the foundation takes mLoop and
    // the social context takes the foundation, so each is built after what it uses and destroyed
    // before it.
    QZTest::TempDir mDir;
    SocialServer mServer{mDir, *sDir / "local.pem", *sDir / "server.key"};
    RunLoop mLoop;
    std::unique_ptr<FoundationContext> mFoundation;
    std::unique_ptr<SocialContext> mSocial;
    std::vector<Dictionary> mAnswers;
    std::vector<std::string> mHeard;
    std::string mLog;
};

TEST_F(CoreNetworkTest, ValuesArriveDecodedOnceWithTheVersionPair) {
    // Holds characters with a meaning in URLs, a space and a two-byte UTF-8 letter. If a value
    // were encoded twice, & would go out as %2526, one decoding would give %26, and the comparison
    // below would fail.
    const std::string uid = "a&b=c#d+e%f g \xC3\xA9/?";
    Controller().paramsDictionary.Set("uid", uid);
    // The parameter is stored as udidHash but goes out under the name udid. The lone percent sign
    // would be a broken escape if sent as it is.
    Controller().paramsDictionary.Set("udidHash", "50%");
    const Dictionary answer = Send(CoreRequestKind::kGetEncryptedToken, 5);
    EXPECT_EQ(answer.Get("response").String(), "{\"resultCode\":0}");
    // The state is the request kind's number as text, and the request id comes back as text too.
    EXPECT_EQ(answer.Get("state").String(), "6");
    EXPECT_EQ(answer.Get("requestId").String(), "5");
    const auto lines = Logged("REQUEST GET /user/api/iphone/getEncryptedToken?");
    ASSERT_EQ(lines.size(), 1u);
    // The pair comes first in a query.
    EXPECT_EQ(lines[0].find("?appVer=1.2%2Bb&appLang=de&hwId=1234&"), lines[0].find('?')) << lines[0];
    // parse_qs decodes once and its dictionary keeps the order of first appearance, so the output
    // checks order as well as values. A repeated name would show as values joined by a comma, and
    // blank values are kept rather than dropped. substr(12) cuts off "REQUEST GET ", which is 12
    // characters long.
    const auto parsed = QZTest::RunCommand(
        {QZTest::Python(), "-c",
         "import sys, urllib.parse as u; q = u.parse_qs(u.urlsplit(sys.argv[1]).query, keep_blank_values=True)\n"
         "sys.stdout.write('\\n'.join(k + '=' + ','.join(v) for k, v in q.items()))",
         lines[0].substr(12)});
    EXPECT_EQ(parsed.mOutput,
              "appVer=1.2+b\nappLang=de\nhwId=1234\napiVer=1.0.0\nuid=" + uid + "\nudid=50%");

    // Without a query the pair starts one.
    Send(CoreRequestKind::kIsAppUser, 6);
    // The whole line is compared, so an extra parameter or a trailing ampersand would fail too.
    EXPECT_EQ(Logged("REQUEST POST /drm/api/core/isAppUser"),
              (std::vector<std::string>{"REQUEST POST /drm/api/core/isAppUser?appVer=1.2%2Bb&appLang=de"}));

    // An error status is a failure record.
    const Dictionary failed = Send(CoreRequestKind::kApiCall, 7);
    EXPECT_EQ(failed.Get("error").String(), "1");
}

TEST_F(CoreNetworkTest, AddAppVersionToURL) {
    // A network object of its own is enough here, as the function is tested as a plain text
    // transformation and no request is sent.
    CoreNetwork network(Controller());
    const std::string base = mServer.Url("");
    const std::string pair = "appVer=1.2%2Bb&appLang=de";
    // The pair goes directly behind the question mark, ahead of the existing x=1, and the fragment
    // stays at the end.
    EXPECT_EQ(network.addAppVersionToURL(base + "/z2e/a?x=1#f"), base + "/z2e/a?" + pair + "&x=1#f");
    EXPECT_EQ(network.addAppVersionToURL(base + "/z2e/a"), base + "/z2e/a?" + pair);
    EXPECT_EQ(network.addAppVersionToURL(base + "/z2e/a#top"), base + "/z2e/a?" + pair + "#top");
    // A question mark with nothing behind it is a case of its own: the pair then stands between
    // two ampersands.
    EXPECT_EQ(network.addAppVersionToURL(base + "/z2e/a?"), base + "/z2e/a?&" + pair + "&");
    // This host is none of the configured bases, so the URL comes back unchanged.
    EXPECT_EQ(network.addAppVersionToURL("https://cdn.example/item.zip"), "https://cdn.example/item.zip");
}

// Five cuts resume from what arrived; the item comes whole. A sixth cut is a failure.
TEST_F(CoreNetworkTest, CutDownloadsResumeFiveTimes) {
    const auto served = QZTest::ReadFileBytes(QZ_TEST_DATA_DIR "/social/platform_blob.txt");
    // The offsets below are worked out for exactly 9800 bytes, so a changed data file stops the
    // test here.
    ASSERT_EQ(served.size(), 9800u);
    Download("/social/item-six", 9800, 501);
    const Dictionary item = Send(CoreRequestKind::kDownloadItem, 8);
    EXPECT_EQ(item.Get("download").String(), "1");
    EXPECT_EQ(item.Get("itemSellId").String(), "501");
    EXPECT_EQ(item.Get("itemIdentifier").String(), "pack");
    ASSERT_TRUE(item.Get("response").IsBytes());
    EXPECT_TRUE(item.Get("response").GetBytes() == Bytes(served.begin(), served.end()));
    const std::string log = mServer.Log();
    // Each cut leaves 1634 more bytes, so the resumes start at 1634, 3268, 4902, 6536 and 8170.
    // The end of a range is inclusive, hence 9799 for 9800 bytes. The last part is 9800 - 8170 =
    // 1630 bytes.
    for (int cut = 1; cut <= 5; ++cut)
        EXPECT_NE(log.find("H Range: bytes=" + std::to_string(cut * 1634) + "-9799\n"), std::string::npos) << cut;
    // One first request plus five resumes.
    EXPECT_EQ(Logged("REQUEST GET /social/item-six").size(), 6u);
    // A finished item leaves no partial buffer behind that a later download could continue from by
    // mistake.
    EXPECT_FALSE(Controller().mDownload.mBuffer);

    Download("/social/item-seven", 9800, 502);
    const Dictionary failed = Send(CoreRequestKind::kDownloadItem, 9);
    EXPECT_EQ(failed.Get("error").String(), "1");
    // The download member marks a delivered item, so a failure record must not carry it.
    EXPECT_FALSE(failed.Contains("download"));
    EXPECT_EQ(Logged("REQUEST GET /social/item-seven").size(), 6u);
    // What arrived before the failure is kept for the next download of that item.
    ASSERT_TRUE(Controller().mDownload.mBuffer);
    // Five parts of 1400 make 7000 of the 9800 bytes, although six requests went out.
    EXPECT_EQ(Controller().mDownload.mBuffer->size(), 5u * 1400);
}

TEST_F(CoreNetworkTest, DownloadAnswersOtherThanTheItem) {
    // A JSON answer is an answer text, not the item.
    Download("/social/item-json", 9800, 503);
    const Dictionary json = Send(CoreRequestKind::kDownloadItem, 10);
    // The negative result code is passed on as text for the caller to judge; the transport does
    // not turn it into a failure record.
    EXPECT_EQ(json.Get("response").String(), "{\"resultCode\":-3}");
    EXPECT_FALSE(json.Contains("download"));

    // An item longer than its pack size fails at once, without resuming.
    Download("/social/item-whole", 5000, 504);
    const Dictionary tooLong = Send(CoreRequestKind::kDownloadItem, 11);
    EXPECT_EQ(tooLong.Get("error").String(), "1");
    // A second logged request would mean that the oversized item had been treated like a cut one.
    EXPECT_EQ(Logged("REQUEST GET /social/item-whole").size(), 1u);

    // A base nobody named fails at once, before any network.
    Controller().mBases.mCipgl = kPlaceholderBase;
    Controller().addState(CoreRequestKind::kGetGeolocationFromRequest, 12);
    // The result of this wait is not checked. If the two seconds pass without the answer, the
    // assertions on the last record report it.
    mLoop.RunUntil([&] { return !mAnswers.empty() && mAnswers.back().Get("requestId").String() == "12"; }, 2);
    ASSERT_FALSE(mAnswers.empty());
    EXPECT_EQ(mAnswers.back().Get("requestId").String(), "12");
    EXPECT_EQ(mAnswers.back().Get("error").String(), "1");
    // A request that fails before the network still has to leave this flag set, as an answered one
    // would.
    EXPECT_TRUE(Controller().bReceivedResponse);
}

// With the debug log on, no password, token or receipt of the requests shows.
TEST_F(CoreNetworkTest, TheDebugLogHoldsNoSecret) {
    // Each secret is a distinct text planted in a different place: session, user, purchase, hook,
    // module arguments and parameters. A failing search therefore names the path that leaked it.
    QZTest::FakeSocialSession session;
    session.mSessionKey = "sk-secret-1";
    session.mTempestId = "t7";
    session.mParams = "score=3&";
    mSocial->SetSocialSession(&session);
    mSocial->GetCoreUserInfo()->m_DeviceToken = "push-token-secret";
    mSocial->GetCurrentPurchase() = {501, 0.99, "EUR", "T-1", "<72656365 69707473 6563726574>", ""};
    Controller().SetAccountHooks({nullptr, [] { return std::optional<std::string>("auth-token-secret"); }, nullptr});
    // Passes its arguments on as the POST body, which brings the password into a request. The
    // handlers stay empty because the test counts records in mAnswers.
    struct Module final : MTX_Module {
        Dictionary CreateRequestDescriptor(int32_t, const Value& params) override {
            Dictionary descriptor;
            descriptor.Set("requestType", "POST");
            descriptor.Set("apiCall", "/user/api/core/setUserName");
            descriptor.Set("postdict", params);
            return descriptor;
        }
        void HandleResponse(int32_t, int32_t, const Dictionary&) override {}
        void HandleFailure(int32_t, int32_t, const Value&) override {}
    } module;
    mSocial->RegisterCoreModule(&module);
    Dictionary args;
    args.Set("email", "a@b.example");
    args.Set("password", "pass-secret-1");
    Controller().QueueModuleRequest(module.moduleId(), 2, Value(args), 20);
    Controller().mItemSellId = 501;
    Controller().addState(CoreRequestKind::kRecordPurchase, 21);
    // Set after the purchase was queued and before the user creation that is to carry it.
    Controller().paramsDictionary.Set("authParams", "auth-params-secret");
    Controller().addState(CoreRequestKind::kCreateTempestUser, 22);
    Controller().addState(CoreRequestKind::kPostTempestStat, 23);
    Controller().addState(CoreRequestKind::kGetUserProfile, 24);
    Controller().addState(CoreRequestKind::kStorePushToken, 25);
    // Six requests were queued, with ids 20 to 25, so six records mean that each of them was
    // answered.
    EXPECT_TRUE(mLoop.RunUntil([&] { return mAnswers.size() >= 6; }, 30));

    // Proves that the debug log was really written; with an empty log the searches below would
    // pass without testing anything.
    EXPECT_NE(mLog.find("REQUEST ID: 25"), std::string::npos);
    // For the receipt the first group of digits is searched, so it is found with or without the
    // blanks between the groups.
    for (const char* secret : {"pass-secret-1", "auth-token-secret", "72656365", "sk-secret-1", "auth-params-secret",
                               "push-token-secret"})
        EXPECT_EQ(mLog.find(secret), std::string::npos) << secret << "\n" << mLog;
    // They did reach the server.
    const std::string served = mServer.Log();
    // The server logs bodies as hex digits, so the password has to be searched in that form, while
    // headers appear as plain text.
    EXPECT_NE(served.find("706173732d7365637265742d31"), std::string::npos);  // the password's bytes in the body
    EXPECT_NE(served.find("H tq_session_key: sk-secret-1"), std::string::npos);
}

// The director's one request, with the Part's query; its 500 makes the hardware id -1 and tells
// the caller with 36.
TEST_F(CoreNetworkTest, TheDirectorRequestAndItsFailure) {
    // Taken from the context rather than made up, so that the check for its removal from
    // RequestIds below means something.
    const int32_t id = mSocial->getNextRequestId();
    const Dictionary answer = Send(CoreRequestKind::kGetDirectionByBundle, id);
    EXPECT_EQ(answer.Get("error").String(), "1");
    const auto lines = Logged("REQUEST GET /director/");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "REQUEST GET /director/api/iphone/getDirectionByBundle?appVer=1.2%2Bb&appLang=de&apiVer=1.1.3"
                        "&deviceString=" + QZ::Platform::Foundation::PercentEncodeValue(mSocial->GetDeviceModel()) +
                        "&bundleId=com.zorbmq.test&sdkVer=4.3.1&sdkCfg=DL&serverEnvironment=live&uid=u1");
    // The fixture had set 1234, so -1 can only come from handling the failure.
    EXPECT_EQ(mSocial->GetCoreUserInfo()->m_iHWID, -1);
    EXPECT_EQ(mHeard, (std::vector<std::string>{"36 " + std::to_string(id)}));
    EXPECT_FALSE(mSocial->RequestIds().Contains(id));
    // Were this flag still set, the controller would look busy after the failure.
    EXPECT_FALSE(Controller().bRequestInPending);
}

// Uploads delete exactly the rows they carried; the server logs the body; the sell id's status
// answer disables the types it names.
TEST_F(CoreNetworkTest, TelemetryUploads) {
    mSocial->GetCoreUserInfo()->m_iAppSellId = 77;
    mSocial->SetEventsSendingParameters(170, -1, 50);
    // The arguments after the type are the first key type and value, then the second pair. The
    // step is not passed in: the context numbers the events itself, from 1 to 5 here. Types 30001
    // and 30002 are still accepted, as the answer that disables them has not been handled yet.
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(mSocial->LogTrackingEvent(30000 + i, 1, Value("v" + std::to_string(i)), 2, Value(i), mFoundation->Now()));
    // The first event asked for the sell id's status.
    EXPECT_TRUE(mLoop.RunUntil([&] { return !mSocial->GetCoreUserInfo()->m_DisabledEvents.empty(); }, 20));
    // Five events were logged, yet the status is asked for once.
    EXPECT_EQ(Logged("REQUEST GET /tracking/api/core/getSellIdStatus").size(), 1u);
    EXPECT_EQ(mSocial->GetCoreUserInfo()->m_DisabledEvents, (std::vector<int32_t>{30001, 30002}));
    // The same type was accepted above; now that it is disabled, logging it is turned down.
    EXPECT_FALSE(mSocial->LogTrackingEvent(30001, 1, Value("x"), 0, Value(), mFoundation->Now()));

    const int32_t forced = mSocial->ForcePostTrackingEvents();
    EXPECT_GE(forced, 0);
    // Waits for the request to reach the server, not for its answer, so the events logged next can
    // fall into the time the upload is still open.
    EXPECT_TRUE(mLoop.RunUntil([&] { return Logged("REQUEST POST /tracking/api/core/logEvent").size() == 1; }, 20));
    // While the first upload waits for its answer, newer events arrive and the batch size drops.
    for (int i = 5; i < 8; ++i)
        mSocial->LogTrackingEvent(40000 + i, 1, Value("w"), 0, Value(), mFoundation->Now());
    mSocial->PostTrackingEventsNow(2);
    EXPECT_TRUE(mLoop.RunUntil([&] { return Logged("REQUEST POST /tracking/api/core/logEvent").size() == 2; }, 20));
    // Lets the answers be processed before the database is read, since rows are deleted after an
    // upload's answer and not when it is sent.
    mLoop.RunUntil([&] { return Controller().responseQ.empty() && !Controller().bRequestInPending; }, 5);
    // Event 1 with id 0 and no data. It is searched for anywhere in the list, so other events may
    // come before or after it.
    EXPECT_NE(std::find(mHeard.begin(), mHeard.end(), "1 0"), mHeard.end());

    // The first body as the server got it.
    const std::string log = mServer.Log();
    // Finds the first body line after the first upload's request line. The text starts two
    // characters on, behind "B ", and runs to the end of that line.
    const size_t at = log.find("B ", log.find("REQUEST POST /tracking/api/core/logEvent"));
    const std::string hex = log.substr(at + 2, log.find('\n', at) - at - 2);
    std::string body;
    // Two digits make one byte: "7b" is 123, the opening brace. The bound i + 1 skips a single
    // digit left at the end.
    for (size_t i = 0; i + 1 < hex.size(); i += 2) body += char(std::stoi(hex.substr(i, 2), nullptr, 16));
    const auto parsed = QZTest::RunCommand(
        {QZTest::Python(), "-c",
         "import json, sys\n"
         "b = json.loads(sys.argv[1])\n"
         "print(' '.join(b))\n"
         "print(b['uid'], b['sellId'], b['sdkVer'], b['sdkCfg'], b['hwId'], b['buildId'], b['deviceId'])\n"
         "print(' '.join('%s:%s:%s=%s' % (e['eventType'], e['step'], e['eventKeyType02'], e['eventValue02'])"
         " for e in b['events']))",
         body});
    // The first line fixes the order of the members, which json.loads preserves. The timestamp,
    // time zone and other values that depend on the machine are checked by name alone. Types 30001
    // and 30002 are in the body: disabling a type does not remove events already stored.
    EXPECT_EQ(parsed.mOutput,
              "uid sellId now_timestamp timezone networkAccess buildId hwId firmwareVer sdkVer sdkCfg carrier deviceId "
              "events\nu1 77 4.3.1 DL 1234 1.2+b DEV1\n30000:1:2=0 30001:2:2=1 30002:3:2=2 30003:4:2=3 30004:5:2=4\n");

    // Python's sqlite3 sees the table's columns in order and only the newer rows.
    const auto rows = QZTest::RunCommand(
        {QZTest::Python(), "-c",
         "import sqlite3, sys\n"
         "db = sqlite3.connect(sys.argv[1])\n"
         "print(' '.join(c[1] for c in db.execute('pragma table_info(trackingdb)')))\n"
         "print(' '.join('%d:%d' % r for r in db.execute('select eventType, step from trackingdb order by rowid')))",
         mDir / "77_trackingdb.sqlite"});
    // The five rows of the first upload are gone and the three logged after it are still there.
    // Their steps 6 to 8 carry on the count, so it does not restart after an upload.
    EXPECT_EQ(rows.mOutput,
              "session eventType step priority eventKeyType01 eventValue01 eventKeyType02 eventValue02 timestamp\n"
              "40005:6 40006:7 40007:8\n");
}

// The conversion ping goes once per application, over two runs.
TEST_F(CoreNetworkTest, OneConversionPingPerApplication) {
    QZTest::TempDir plainDir;
    // Empty certificate and key paths give a server without TLS, which the plain-http ping needs.
    // It has its own directory, apart from the fixture's server.
    SocialServer plain(plainDir, "", "");
    ASSERT_NE(plain.Port(), 0);
    const std::string bundle = mDir / "bundle2";
    ASSERT_EQ(mkdir(bundle.c_str(), 0700), 0);
    // The display name matters: it is the first part of the key Zorb_QVIRegister, under which the
    // finished ping is remembered.
    QZTest::WriteInfoPlist(bundle, "{\"CFBundleVersion\": \"1.0.0\", \"CFBundleDisplayName\": \"Zorb\", \"SocialDeployment\": "
                      "{\"conversionHost\": \"127.0.0.1:" + std::to_string(plain.Port()) + "\"}}");
    for (int run = 0; run < 2; ++run) {
        // Both contexts are built anew for each run over the same directory, so what the second
        // run knows of the first comes from the stored defaults.
        FoundationContext foundation(mLoop, {bundle, mDir / "bundle2", mDir / "bundle2"});
        foundation.Log().SetSink([](const std::string&) {});
        SocialContext context(foundation);
        context.GetVeldDeviceId();
        context.GetCoreUserInfo()->m_DeviceId = "DEV9";
        context.StartConversionTracker("goal 1");
        // In the second run the flag is already stored, so this wait can end at once.
        mLoop.RunUntil([&] { return foundation.Defaults().BoolForKey("Zorb_QVIRegister"); }, 10);
        EXPECT_TRUE(foundation.Defaults().BoolForKey("Zorb_QVIRegister")) << run;
    }
    // The condition is never true, so the loop simply turns for 0.3 seconds. A wrongly sent second
    // ping gets time to reach the log before it is read.
    mLoop.RunUntil([] { return false; }, 0.3);
    const std::string log = plain.Log();
    EXPECT_NE(log.find("REQUEST GET /handleConversion?goalid=goal%201&auid=DEV9\n"), std::string::npos) << log;
    // Looks for a second request of any kind, starting one character behind the first. If there
    // were no first one the search would pass, but the check above has already failed then.
    EXPECT_EQ(log.find("REQUEST", log.find("REQUEST") + 1), std::string::npos) << log;
}

// End to end: the director names the server itself, the queued request is rewritten to it, the
// switches go to the core's own listener; a plain-http base is refused; -70002 gives 56.
TEST_F(CoreNetworkTest, TheDirectorAnswerEndToEnd) {
    // Each round has its own directory, server and contexts, so nothing learned from the accepted
    // answer can reach the refused one.
    for (const bool refused : {false, true}) {
        QZTest::TempDir dir;
        SocialServer server(dir, *sDir / "local.pem", *sDir / "server.key",
                            QZ_TEST_DATA_DIR + std::string(refused ? "/social/answers/routes_refused.json"
                                                                   : "/social/answers/routes.json"));
        ASSERT_NE(server.Port(), 0);
        ASSERT_TRUE(QZTest::MakeTrustingBundle(dir / "bundle", *sDir / "root.pem",
                                               "{\"CFBundleVersion\": \"1.0.0\", \"SocialDeployment\": {\"director\": {\"live\": \"" +
                                                   server.Url("") + "\"}}}"));
        FoundationContext foundation(mLoop, {dir / "bundle", dir.Path(), dir.Path()});
        foundation.Log().SetSink([](const std::string&) {});
        SocialContext context(foundation);
        std::vector<std::string> heard;
        context.SetGameEventCallback([&](SocialEvent event, int32_t id, const Value&) {
            heard.push_back(std::to_string(int(event)) + " " + std::to_string(id));
        });
        // Unlike in the fixture, the director request queued here is kept, and it is the one under
        // test. The events below show it with id 1.
        context.CheckMTXController();
        context.GetController().mFreeSpace = uint64_t(1) << 30;
        context.GetCoreUserInfo()->m_QZUID = "u1";
        const int32_t logo = context.getNextRequestId();
        // Queued behind the director request, before its answer has supplied any base, so its URL
        // must be completed later.
        context.GetController().addState(CoreRequestKind::kGetLogoMessages, logo);
        if (refused) {
            EXPECT_TRUE(mLoop.RunUntil([&] { return !heard.empty(); }, 20));
            // The refusal is the first thing the caller hears, under the director request's id.
            EXPECT_EQ(heard.front(), "56 1");
            EXPECT_EQ(context.GetCoreUserInfo()->m_iHWID, -1);
            continue;
        }
        // Two separate results are awaited: the switches, which show in the context's state and
        // not in the event list, and the three events.
        EXPECT_TRUE(mLoop.RunUntil([&] { return context.IsNimbusUIDisabled() && heard.size() >= 3; }, 20));
        // The order is part of the check: 58 and 57 for the director request come before the logo
        // request's 167.
        EXPECT_EQ(heard, (std::vector<std::string>{"58 1", "57 1", "167 " + std::to_string(logo)}));
        const std::string log = server.Log();
        // This test sets neither a hardware id nor a sell id on the context, so hwId=4321 and
        // sellId=77 show that the waiting request was rewritten before it was sent.
        EXPECT_NE(log.find("REQUEST GET /z2e/api/core/getLogoMessages?appVer=1.0.0&appLang=en&hwId=4321&apiVer=1.0.1&sellId=77"),
                  std::string::npos)
            << log;
        EXPECT_NE(log.find("REQUEST GET /director/api/core/getSwitchesBasedOnSellId?"), std::string::npos);
        EXPECT_EQ(context.GetController().mBases.mZ2e, server.Url(""));
        // One unusable base does not spoil the others: mUser keeps the placeholder while mZ2e and
        // mTempest take the server's address.
        EXPECT_EQ(context.GetController().mBases.mUser, kPlaceholderBase);
        EXPECT_EQ(context.GetController().mBases.mTempest, server.Url(""));
    }
}

}  // namespace
