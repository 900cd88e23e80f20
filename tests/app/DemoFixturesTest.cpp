// The demo's social server against the requests the social core builds: every kind of the request
// builder and every type of the account module, built by the real builder with the values the
// demo's fixtures hold (each account the demo signs in, its friends, the other people, the avatar
// gallery), goes to tools/fake_social_server.py serving tools/demobundle/social_routes.json; none
// may get its "no route" (which a person sees as "Cannot connect ..."), nor an answer that does not
// read as the JSON or XML it is sent as. And the other way round:
// every route of the demo answers a request the core builds, so no route waits under a mistyped
// path.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "platform/foundation/FoundationContext.h"
#include "platform/foundation/runloop/RunLoop.h"
#include "platform/foundation/value/ValueJson.h"
#include "platform/foundation/xml/XmlDocument.h"
#include "social/core/CoreController.h"
#include "social/core/CoreUserInfo.h"
#include "social/core/KappaAccount.h"
#include "social/core/QZMTX_KAPPAModule.h"
#include "social/core/SocialContext.h"
#include "tests/social/support/FakeSocialSession.h"
#include "tests/social/support/InfoPlist.h"
#include "tests/support/SocialServer.h"
#include "tests/support/TestSupport.h"

// A namespace of its own: the program tests compile in one batch.
namespace {
namespace demo_fixtures {

namespace Fdn = QZ::Platform::Foundation;
using namespace QZ::Social;

// The bases the core builds on: every social service at one host, the game backend elsewhere
// (the director names the fake game server, which answers whatever it is asked).
constexpr char kSocialBase[] = "http://social.test";
constexpr char kGameBase[] = "http://game.test";

std::string FileText(const std::string& path) {
    const auto bytes = QZTest::ReadFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

std::string Lowered(std::string text) {
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string TextOf(const Fdn::Value& value) { return value.IsNull() ? std::string() : value.Describe(); }

// The texts of the elements of an XML answer found by an XPath.
std::vector<std::string> XmlTexts(const std::string& xml, const char* path) {
    std::vector<std::string> texts;
    const auto document = Fdn::XmlDocument::Parse(xml);
    if (!document.Ok()) return texts;
    const auto nodes = document.value->NodesForXPath(path);
    if (nodes.Ok())
        for (const Fdn::XmlNode& node : nodes.value) texts.push_back(node.StringValue());
    return texts;
}

// What the demo's routes hold: their paths and methods, and the people, accounts and pictures
// their answers name.
struct DemoFixtures {
    struct Route {
        std::string mPath, mMethod;
    };
    struct Person {
        std::string mKeystoneId, mUid, mName;
    };
    struct Account {
        std::string mKeystoneId, mUid, mEmail;
        // Keystone ids, in the answer's order: one list per answer (the list may grow, as when an
        // invitation was accepted).
        std::vector<std::vector<std::string>> mFriendLists;
        std::vector<std::string> mAvatars;  // the account's own avatar ids
    };

    explicit DemoFixtures(const std::string& file) {
        const auto parsed = Fdn::ValueFromJson(FileText(file));
        if (!parsed.Ok()) return;
        for (const Fdn::Value& route : parsed.value["routes"].GetArray()) {
            const std::string path = TextOf(route["path"]);
            mRoutes.push_back({path, TextOf(route["method"])});
            const std::string body = TextOf(route["body"]);
            const auto answer = Fdn::ValueFromJson(body);
            if (path == "/user/api/iphone/authenticateUser" || path == "/user/api/core/setUserName") {
                const Fdn::Value& user = answer.Ok() ? answer.value["user"] : Fdn::Value();
                if (user.IsDictionary()) AddAccount(TextOf(user["keystoneId"]), TextOf(user["uid"]), TextOf(user["email"]));
            } else if (path == "/user/api/core/getUserInfo" && answer.Ok()) {
                for (const Fdn::Value& entry : answer.value["userInfo"].GetArray()) AddPerson(entry);
            } else if (path == "/avatar/galleries/frontend") {
                mGalleries = XmlTexts(body, "//galleryId");
            } else if (path.rfind("/avatar/gallery/", 0) == 0) {
                for (const std::string& id : XmlTexts(body, "//avatarId")) mGalleryAvatars.push_back(id);
            }
        }
        // Friends and own pictures, once every account is known.
        for (Account& account : mAccounts) {
            const std::string user = "/friends/user/" + account.mKeystoneId + "/globalgroup/friendIds";
            const std::string avatars = "/avatar/user/" + account.mKeystoneId + "/avatars";
            for (const Fdn::Value& route : parsed.value["routes"].GetArray()) {
                if (TextOf(route["path"]) == user) account.mFriendLists.push_back(XmlTexts(TextOf(route["body"]), "//userId"));
                if (TextOf(route["path"]) == avatars) account.mAvatars = XmlTexts(TextOf(route["body"]), "//avatarId");
            }
        }
    }
    void AddAccount(const std::string& keystoneId, const std::string& uid, const std::string& email) {
        for (const Account& account : mAccounts)
            if (account.mKeystoneId == keystoneId) return;
        mAccounts.push_back({keystoneId, uid, email, {}, {}});
    }
    void AddPerson(const Fdn::Value& entry) {
        const Person person{TextOf(entry["keystoneId"]), TextOf(entry["uid"]), TextOf(entry["displayName"])};
        for (const Person& known : mPeople)
            if (known.mKeystoneId == person.mKeystoneId) return;
        mPeople.push_back(person);
    }
    const Person* PersonOf(const std::string& keystoneId) const {
        for (const Person& person : mPeople)
            if (person.mKeystoneId == keystoneId) return &person;
        return nullptr;
    }

    std::vector<Route> mRoutes;
    std::vector<Person> mPeople;
    std::vector<Account> mAccounts;
    std::vector<std::string> mGalleries, mGalleryAvatars;
};

// A request as the server gets it: the method, the target (path and query) and the body.
struct Sent {
    std::string mMethod, mTarget, mBody;
    bool operator<(const Sent& other) const {
        return std::tie(mMethod, mTarget, mBody) < std::tie(other.mMethod, other.mTarget, other.mBody);
    }
};

// The server's answer to a request: its status (0 without an answer), content type and body.
struct Answer {
    int mStatus = 0;
    std::string mType, mBody;
};

Answer AnswerOf(int port, const Sent& request) {
    Answer answer;
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    if (socket < 0) return answer;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const std::string text = request.mMethod + " " + request.mTarget + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
                             std::to_string(request.mBody.size()) + "\r\nConnection: close\r\n\r\n" + request.mBody;
    std::string received;
    if (connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        for (size_t at = 0; at < text.size();) {
            const ssize_t written = ::send(socket, text.data() + at, text.size() - at, MSG_NOSIGNAL);
            if (written <= 0) break;
            at += size_t(written);
        }
        char buffer[4096];
        for (ssize_t got; (got = ::recv(socket, buffer, sizeof buffer, 0)) > 0;) received.append(buffer, size_t(got));
    }
    ::close(socket);
    // "HTTP/1.1 200 OK", the headers, a blank line, the body.
    const size_t end = received.find("\r\n\r\n");
    if (received.size() < 12 || end == std::string::npos) return answer;
    answer.mStatus = std::atoi(received.c_str() + 9);
    const std::string headers = Lowered(received.substr(0, end));
    if (const size_t type = headers.find("\r\ncontent-type: "); type != std::string::npos)
        answer.mType = headers.substr(type + 16, headers.find("\r\n", type + 2) - type - 16);
    answer.mBody = received.substr(end + 4);
    return answer;
}

// Whether a body reads as the type it is sent as (JSON and XML; other types as they are).
bool ReadsAsItsType(const Answer& answer) {
    if (answer.mType.rfind("application/json", 0) == 0) return Fdn::ValueFromJson(answer.mBody).Ok();
    if (answer.mType.rfind("application/xml", 0) == 0) return Fdn::XmlDocument::Parse(answer.mBody).Ok();
    return true;
}

// The social core over a bundle whose friends and avatar services are at the social base, with
// every other social service there too.
struct DemoCore {
    explicit DemoCore(const std::string& dir) {
        loop.UseVirtualClock(1797206400);
        mkdir((dir + "/bundle").c_str(), 0700);
        QZTest::WriteInfoPlist(dir + "/bundle", std::string(R"({"CFBundleVersion": "1.0.0", "ServerEnvironment": "live",)") +
                                                    R"( "SocialDeployment": {"friends": {"live": ")" + kSocialBase +
                                                    R"("}, "avatar": {"live": ")" + kSocialBase + "\"}}}");
        foundation = std::make_unique<Fdn::FoundationContext>(loop, Fdn::FoundationPaths{dir + "/bundle", dir, dir});
        foundation->Log().SetSink([](const std::string&) {});
        context = std::make_unique<SocialContext>(*foundation);
    }
    CoreController& controller() { return context->GetController(); }

    // Signs the account in as the demo's sign-in leaves it: the user record of the demo's game,
    // the account's ids and token.
    void SignIn(const DemoFixtures::Account& account) {
        auto user = std::make_shared<CoreUserInfo>();
        user->m_iHWID = 1234;
        user->m_iAppSellId = 100;
        user->m_iAppProdId = 42;
        user->m_QZUID = account.mUid;
        user->m_LangCode = "en";
        user->m_TempestGameCode = "ZMQ";
        user->m_DeviceId = "demo-device";
        user->m_DeviceToken = "0a1b2c";
        context->SetCoreUserInfo(user);
        session.mPlatform = "linux";
        session.mGameVersion = "1.0.0";
        session.mTempestId = "t-a";
        session.mSessionKey = "sk-a";
        context->SetSocialSession(&session);
        context->CheckMTXController();
        controller().StopMTXTimer();
        context->GetCoreUserInfo()->m_AppVersion = "1.0.0";
        ServiceBases& bases = controller().mBases;
        bases.mDirector = bases.mUser = bases.mZ2e = bases.mProduct = bases.mDrm = bases.mTracking = bases.mCipgl = kSocialBase;
        bases.mTempest = kGameBase;
        bases.mServerEnvironment = "live";
        const std::string keystoneId = account.mKeystoneId;
        controller().SetAccountHooks({[] { return true; }, [] { return std::optional<std::string>("auth-token"); },
                                      [keystoneId] { return std::optional<std::string>(keystoneId); }});
        KappaAccount& kappa = context->GetKappaAccount();
        kappa.KappaInit();
        kappa.SetSignedIn(true);
        kappa.KappaSetAuthToken("auth-token");
        controller().requestsQ.clear();
    }

    // The queued records that go to the social base, as the server gets them; the queue emptied.
    void Drain(std::set<Sent>& sent) {
        for (const Fdn::Dictionary& record : controller().requestsQ) {
            const std::string url = TextOf(record.Get("url"));
            // A variant without the value a type's path holds builds "(null)" into the path: no
            // caller sends that.
            if (url.rfind(kSocialBase, 0) != 0 || url.substr(0, url.find('?')).find("(null)") != std::string::npos) continue;
            std::string body;
            if (const Fdn::Value* data = record.Find("postData"); data && data->IsBytes())
                body.assign(data->GetBytes().begin(), data->GetBytes().end());
            sent.insert({TextOf(record.Get("requestType")), url.substr(sizeof kSocialBase - 1), body});
        }
        controller().requestsQ.clear();
    }

    QZ::Platform::RunLoop loop;
    std::unique_ptr<Fdn::FoundationContext> foundation;
    std::unique_ptr<SocialContext> context;
    QZTest::FakeSocialSession session;
};

// The parameters a kind of the request builder reads, with the demo's values.
Fdn::Dictionary ParamsFor(CoreRequestKind kind, const DemoFixtures::Account& account, const std::string& other) {
    Fdn::Dictionary p;
    switch (kind) {
    case CoreRequestKind::kGetEncryptedToken: p.Set("uid", account.mUid); p.Set("udidHash", "demo-device"); break;
    case CoreRequestKind::kGetUserFeedsForAllGames:
    case CoreRequestKind::kGetChallengeFeeds: p.Set("params", "owner=" + account.mUid + "&categories=nimbus_challenge"); break;
    case CoreRequestKind::kDeleteStory: p.Set("params", "newsFeedId=n1"); break;
    case CoreRequestKind::kGetBanner:
    case CoreRequestKind::kGetBanners:
    case CoreRequestKind::kGetMessage: p.Set("type", "10"); break;
    case CoreRequestKind::kGetTickers: p.Set("type", "1"); p.Set("maxTickers", "3"); break;
    case CoreRequestKind::kGetUserProfile: p.Set("keystoneId", other); break;
    case CoreRequestKind::kGetOwnedGamesById: p.Set("params", account.mUid); break;
    case CoreRequestKind::kGetGameInfo: p.Set("params", "100"); break;
    case CoreRequestKind::kGetPostStoryPrivacySettings: p.Set("uid", account.mUid); break;
    default: p.Set("params", "{}"); break;
    }
    return p;
}

TEST(DemoFixtures, EveryRequestTheCoreBuildsHasAnAnswerAndEveryRouteAnAsker) {
    const std::string routes = QZTest::ToolPath("demobundle/social_routes.json");
    const DemoFixtures fixtures(routes);
    ASSERT_FALSE(fixtures.mRoutes.empty());
    ASSERT_FALSE(fixtures.mAccounts.empty());
    ASSERT_FALSE(fixtures.mPeople.empty());

    std::set<Sent> sent;
    for (const DemoFixtures::Account& account : fixtures.mAccounts) {
        QZTest::TempDir dir;
        DemoCore core(dir.Path());
        core.SignIn(account);
        CoreController& controller = core.controller();
        // Every kind of the builder; those that read a person once per person.
        for (int32_t kind = 1; kind <= 78; ++kind) {
            if (CoreRequestKind(kind) == CoreRequestKind::kApiCall) continue;
            for (const DemoFixtures::Person& person : fixtures.mPeople) {
                controller.paramsDictionary = ParamsFor(CoreRequestKind(kind), account, person.mKeystoneId);
                controller.addState(CoreRequestKind(kind), 1000 + kind);
                core.Drain(sent);
            }
        }
        // Every type of the account module, with each value its path can hold: the account, each
        // other person, each gallery and its avatars, the account's own picture, the pictures of
        // one person and of the account's friends as the friend list shows them (by name).
        QZMTX_KAPPAModule& module = *core.context->GetKappaAccount().Module();
        std::vector<Fdn::Dictionary> variants;
        const auto variant = [&](const char* key, const std::string& value) {
            Fdn::Dictionary params;
            params.Set("keystoneId", account.mKeystoneId);
            params.Set("params", "keystoneId=" + account.mKeystoneId);
            params.Set("authToken", "auth-token");
            params.Set("BYPASS_POST_DATA", "Everyone");
            params.Set(key, value);
            variants.push_back(std::move(params));
        };
        for (const DemoFixtures::Person& person : fixtures.mPeople) {
            if (person.mKeystoneId != account.mKeystoneId) variant("friendKeystoneId", person.mKeystoneId);
            variant("userIds", person.mKeystoneId);
        }
        for (std::vector<std::string> friends : account.mFriendLists) {
            std::stable_sort(friends.begin(), friends.end(), [&](const std::string& a, const std::string& b) {
                const auto* first = fixtures.PersonOf(a);
                const auto* second = fixtures.PersonOf(b);
                return first && second && Lowered(first->mName) < Lowered(second->mName);
            });
            std::string friendList;
            for (const std::string& id : friends) friendList += (friendList.empty() ? "" : ";") + id;
            if (!friendList.empty()) variant("userIds", friendList);
        }
        for (const std::string& gallery : fixtures.mGalleries) variant("galleryId", gallery);
        for (const std::string& avatar : fixtures.mGalleryAvatars) variant("avatarId", avatar);
        for (const std::string& avatar : account.mAvatars) variant("avatarId", avatar);
        for (int32_t type = 0; type <= 49; ++type) {
            if (int32_t(QZMTX_KAPPAModule::EventsOf(type).first) < 0) continue;
            for (const Fdn::Dictionary& params : variants) {
                controller.QueueModuleRequest(module.moduleId(), type, Fdn::Value(params), 2000 + type);
                core.Drain(sent);
            }
        }
    }

    QZTest::TempDir serverDir;
    QZTest::SocialServer server(serverDir, "", "", routes);
    ASSERT_NE(server.Port(), 0);
    // Unanswered, or answered with a body that does not read as its type.
    std::vector<std::string> unanswered;
    std::set<std::pair<std::string, std::string>> asked;  // path and method
    for (const Sent& request : sent) {
        asked.insert({request.mTarget.substr(0, request.mTarget.find('?')), request.mMethod});
        const Answer answer = AnswerOf(server.Port(), request);
        if (answer.mStatus == 0 || answer.mStatus == 404 || !ReadsAsItsType(answer))
            unanswered.push_back(std::to_string(answer.mStatus) + " " + request.mMethod + " " + request.mTarget + " " +
                                 request.mBody);
    }
    EXPECT_TRUE(unanswered.empty()) << [&] {
        std::string list;
        for (const std::string& line : unanswered) list += line + "\n";
        return list;
    }();

    // Each route answers some request; the pictures and the catalogue's page and login are asked
    // for by the picture cache and the catalogue, which build no core request.
    for (const DemoFixtures::Route& route : fixtures.mRoutes) {
        if (route.mPath.rfind("/pictures/", 0) == 0 || route.mPath.rfind("/vantor-", 0) == 0) continue;
        const bool answers = std::any_of(asked.begin(), asked.end(), [&](const auto& request) {
            return request.first == route.mPath && (route.mMethod.empty() || route.mMethod == request.second);
        });
        EXPECT_TRUE(answers) << route.mMethod << " " << route.mPath;
    }
}

}  // namespace demo_fixtures
}  // namespace
