// The demo's social server against the requests the social core builds: every kind of the request
// builder and every type of the account module, built by the real builder with the values the
// demo's fixtures hold (each account the demo signs in, its friends, the other people, the avatar
// gallery), goes to tools/fake_social_server.py serving tools/demobundle/social_routes.json; none
// may get its "no route" (which a person sees as "Cannot connect ..."), nor an answer that does not
// read as the JSON or XML it is sent as. And the other way round:
// every route of the demo answers a request the core builds, so no route waits under a mistyped
// path. What a person changes (friends, settings, the password, a registration) answers the next
// request as the change left it, and each logo message the game asks for comes back to be shown.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <cctype>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "net/lib/CryptHmac.h"
#include "platform/foundation/FoundationContext.h"
#include "platform/foundation/runloop/RunLoop.h"
#include "platform/foundation/value/ValueJson.h"
#include "platform/foundation/xml/XmlDocument.h"
#include "platform/services/Services.h"
#include "social/core/Banner.h"
#include "social/core/CoreController.h"
#include "social/core/CoreUserInfo.h"
#include "social/core/IdentityRecords.h"
#include "social/core/KappaAccount.h"
#include "social/core/QZMTX_KAPPAModule.h"
#include "social/core/SocialContext.h"
#include "social/data/KAPPA_DataManager.h"
#include "social/data/Social_Info.h"
#include "tests/social/support/FakeSocialSession.h"
#include "tests/social/support/InfoPlist.h"
#include "tests/social/support/ShowValue.h"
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

std::string Lowered(std::string text) {
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string TextOf(const Fdn::Value& value) { return value.IsNull() ? std::string() : value.Describe(); }

std::string Join(const std::vector<std::string>& texts) {
    std::string joined;
    for (const std::string& text : texts) joined += (joined.empty() ? "" : " ") + text;
    return joined;
}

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

// Whether a route's path, whose "*" stands for any text without "/", is the path.
bool PathMatches(const std::string& pattern, const std::string& path) {
    const size_t star = pattern.find('*');
    if (star == std::string::npos) return pattern == path;
    if (path.compare(0, star, pattern, 0, star) != 0) return false;
    for (size_t end = star; end <= path.size(); ++end) {
        if (end > star && path[end - 1] == '/') break;
        if (PathMatches(pattern.substr(star + 1), path.substr(end))) return true;
    }
    return false;
}

// What the demo's routes hold: their paths and methods, and the people, accounts and pictures
// their answers and the server's state at its start name.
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
        const auto parsed = Fdn::ValueFromJson(QZTest::ReadFileText(file));
        if (!parsed.Ok()) return;
        for (const Fdn::Value& route : parsed.value["routes"].GetArray()) {
            const std::string path = TextOf(route["path"]);
            mRoutes.push_back({path, TextOf(route["method"])});
            const std::string body = TextOf(route["body"]);
            const auto answer = Fdn::ValueFromJson(WithoutListPlaceholders(body));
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
        // Friends (at the start, and with the one who invites the account once accepted) and own
        // pictures, from the server's state once every account is known.
        const Fdn::Value& state = parsed.value["state"];
        for (Account& account : mAccounts) {
            std::vector<std::string> friends;
            for (const Fdn::Value& id : state["friends." + account.mKeystoneId].GetArray()) friends.push_back(TextOf(id));
            account.mFriendLists.push_back(friends);
            if (!state["invites." + account.mKeystoneId].GetArray().empty()) {
                std::vector<std::string> accepted = friends;
                for (const Fdn::Value& inviter : state["invites." + account.mKeystoneId].GetArray()) accepted.push_back(TextOf(inviter));
                account.mFriendLists.push_back(accepted);
            }
            account.mAvatars = XmlTexts("<users>" + TextOf(state["avatar." + account.mKeystoneId]) + "</users>", "//avatarId");
        }
    }
    // A body whose list has entries the server fills in ("...}{{NAME=PREFIX}}, {..."): without
    // them, as it reads before any was made.
    static std::string WithoutListPlaceholders(std::string body) {
        for (size_t at = 0; (at = body.find("}{{", at)) != std::string::npos;) {
            const size_t end = body.find("}}", at + 3);
            if (end == std::string::npos) break;
            body.erase(at + 1, end + 2 - (at + 1));
        }
        return body;
    }
    void AddAccount(const std::string& keystoneId, const std::string& uid, const std::string& email) {
        // An account the server fills in is made by a test of its own (RegisterAt).
        if (keystoneId.find("{{") != std::string::npos) return;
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

// A request as the server gets it: the method, the target (path and query), the body and the
// signed-in user's uid the core puts in its "QZM-USER-ID" header (what is the user's own).
struct Sent {
    std::string mMethod, mTarget, mBody, mUser;
    bool operator<(const Sent& other) const {
        return std::tie(mMethod, mTarget, mBody, mUser) < std::tie(other.mMethod, other.mTarget, other.mBody, other.mUser);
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
    const std::string user = request.mUser.empty() ? std::string() : "QZM-USER-ID: " + request.mUser + "\r\n";
    const std::string text = request.mMethod + " " + request.mTarget + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + user +
                             "Content-Length: " + std::to_string(request.mBody.size()) + "\r\nConnection: close\r\n\r\n" +
                             request.mBody;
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

// The user record of the demo's game (sell id 100, product 42) on a device, for the account uid.
std::shared_ptr<CoreUserInfo> DemoUser(const std::string& uid) {
    auto user = std::make_shared<CoreUserInfo>();
    user->m_iHWID = 1234;
    user->m_iAppSellId = 100;
    user->m_iAppProdId = 42;
    user->m_QZUID = uid;
    user->m_LangCode = "en";
    user->m_TempestGameCode = "ZMQ";
    user->m_DeviceId = "demo-device";
    user->m_DeviceToken = "0a1b2c";
    return user;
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
        context->SetCoreUserInfo(DemoUser(account.mUid));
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

    // The queued records that go to the social base, as the server gets them, in their order; the
    // queue emptied.
    std::vector<Sent> Take() {
        std::set<Sent> unused;
        std::vector<Sent> taken;
        Drain(unused, &taken);
        return taken;
    }
    void Drain(std::set<Sent>& sent, std::vector<Sent>* inOrder = nullptr) {
        for (const Fdn::Dictionary& record : controller().requestsQ) {
            const std::string url = TextOf(record.Get("url"));
            // A variant without the value a type's path holds builds "(null)" into the path: no
            // caller sends that.
            if (url.rfind(kSocialBase, 0) != 0 || url.substr(0, url.find('?')).find("(null)") != std::string::npos) continue;
            std::string body;
            if (const Fdn::Value* data = record.Find("postData"); data && data->IsBytes())
                body.assign(data->GetBytes().begin(), data->GetBytes().end());
            const Sent request{TextOf(record.Get("requestType")), url.substr(sizeof kSocialBase - 1), body,
                               TextOf(record.Get("requestHeaders")["QZM-USER-ID"])};
            sent.insert(request);
            if (inOrder) inOrder->push_back(request);
        }
        controller().requestsQ.clear();
    }

    // The module's own social session in place of the fake one, as the program has it: the bodies
    // it keeps for the requests that send them.
    void UseSocialInfo() {
        services = std::make_unique<QZ::Platform::Services::PlatformServices>(*foundation);
        socialInfo = std::make_unique<Social_Info>(*context, *foundation, *services);
        context->SetSocialInfo(socialInfo.get());
    }

    QZ::Platform::RunLoop loop;
    std::unique_ptr<Fdn::FoundationContext> foundation;
    std::unique_ptr<SocialContext> context;
    QZTest::FakeSocialSession session;
    std::unique_ptr<QZ::Platform::Services::PlatformServices> services;
    std::unique_ptr<Social_Info> socialInfo;
};

// A new account made at the demo's server at `port` as the account flow makes it, each request
// built by the core: a uid handed out, the registration with it, the sign-in with the address and
// password. Its ids as the sign-in answered them; none when a step was not answered so.
std::optional<DemoFixtures::Account> RegisterAt(int port, const std::string& name, const std::string& email,
                                                const std::string& password) {
    QZTest::TempDir dir;
    DemoCore core(dir.Path());
    core.SignIn({});
    QZMTX_KAPPAModule& module = *core.context->GetKappaAccount().Module();
    // The one request a step queued, answered as JSON.
    const auto answered = [&]() -> Fdn::Value {
        const std::vector<Sent> sent = core.Take();
        if (sent.size() != 1u) return Fdn::Value();
        const Answer answer = AnswerOf(port, sent.front());
        const auto parsed = Fdn::ValueFromJson(answer.mBody);
        return answer.mStatus == 200 && parsed.Ok() ? parsed.value : Fdn::Value();
    };
    core.context->RequestAnonUid(false);
    const std::string uid = TextOf(answered()["uid"]);
    if (uid.empty()) return std::nullopt;
    QZMTX_KAPPAModule::Registration registration;
    registration.uid = uid;
    registration.userName = name;
    registration.email = email;
    registration.password = password;
    module.RegisterUser(registration);
    if (TextOf(answered()["resultCode"]) != "0") return std::nullopt;
    module.AuthenticateWithPassword("", email, password, "demo-device");
    const Fdn::Value user = answered()["user"];
    if (TextOf(user["uid"]) != uid || TextOf(user["email"]) != email || TextOf(user["username"]) != name) return std::nullopt;
    return DemoFixtures::Account{TextOf(user["keystoneId"]), uid, email, {{}}, {"16"}};
}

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
    QZTest::TempDir serverDir;
    QZTest::SocialServer server(serverDir, "", "", routes);
    ASSERT_NE(server.Port(), 0);
    // The demo's accounts and a new one, made at the server as the account flow makes it.
    std::vector<DemoFixtures::Account> accounts = fixtures.mAccounts;
    const auto made = RegisterAt(server.Port(), "Zed \"Z\"", "zed@zorbmq.example", "goal");
    ASSERT_TRUE(made.has_value());
    accounts.push_back(*made);

    std::set<Sent> sent;
    for (const DemoFixtures::Account& account : accounts) {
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

    // The pages the screens open for the maker's games (the catalogue service at the same base):
    // the more-games tile's and each game's product link (the games the demo's catalogue lists).
    {
        QZTest::TempDir dir;
        DemoCore core(dir.Path());
        core.foundation->MainBundle().SetInfoValue("MGServerAddr", Fdn::Value(kSocialBase));
        QZ::Platform::Services::PlatformServices services(*core.foundation);
        const KAPPA_DataManager broker(*core.context, *core.foundation, services);
        std::vector<std::string> links = {broker.getMoreGamesLink()};
        for (const int32_t product : {42, 77}) links.push_back(broker.getProductLink(product));
        for (const std::string& link : links) sent.insert({"GET", link.substr(sizeof kSocialBase - 1), "", ""});
    }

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

    // Each route answers some request; the pictures and the catalogue's login are asked for by the
    // picture cache and the catalogue, which build no core request.
    for (const DemoFixtures::Route& route : fixtures.mRoutes) {
        if (route.mPath.rfind("/pictures/", 0) == 0 || route.mPath.rfind("/vantor-rest/", 0) == 0) continue;
        const bool answers = std::any_of(asked.begin(), asked.end(), [&](const auto& request) {
            return PathMatches(route.mPath, request.first) && (route.mMethod.empty() || route.mMethod == request.second);
        });
        EXPECT_TRUE(answers) << route.mMethod << " " << route.mPath;
    }
}

// The demo's server after a person's change: each case's steps are requests the core builds for
// Ann (Keystone id 5001, uid 1001), sent in turn to a server of its own, and the answers to the
// reads that follow a change must show the change.
TEST(DemoFixtures, ChangesAnswerTheNextRequestAsTheyLeftThem) {
    const std::string routes = QZTest::ToolPath("demobundle/social_routes.json");
    const DemoFixtures fixtures(routes);
    const auto ann = std::find_if(fixtures.mAccounts.begin(), fixtures.mAccounts.end(),
                                  [](const DemoFixtures::Account& account) { return account.mKeystoneId == "5001"; });
    ASSERT_NE(ann, fixtures.mAccounts.end());
    const std::optional<std::string> token("auth-token");
    const auto json = [](const Answer& answer) {
        const auto parsed = Fdn::ValueFromJson(answer.mBody);
        return parsed.Ok() ? parsed.value : Fdn::Value();
    };
    const auto ids = [](const Answer& answer) { return XmlTexts(answer.mBody, "//userId"); };
    const auto firstUserName = [&](const Answer& answer) {
        const Fdn::Value users = json(answer)["userInfo"];
        return users.GetArray().empty() ? std::string() : TextOf(users.GetArray().front()["displayName"]);
    };
    // A step: what it queues on the signed-in core, and what its answer must show ("" for a
    // change, whose answer need only be a success).
    struct Step {
        std::function<void(DemoCore&, QZMTX_KAPPAModule&)> mQueue;
        std::function<std::string(const Answer&)> mShown;
        std::string mExpected;
    };
    const auto friends = [&](DemoCore&, QZMTX_KAPPAModule& m) { m.GetFriendIds(5001, token); };
    const auto joined = [&](const Answer& answer) { return Join(ids(answer)); };
    const auto signIn = [&](const std::string& email, const std::string& password) {
        return [=](DemoCore&, QZMTX_KAPPAModule& m) { m.AuthenticateWithPassword("", email, password, "demo-device"); };
    };
    const auto signedIn = [&](const Answer& answer) {
        const Fdn::Value answered = json(answer);
        return TextOf(answered["resultCode"]) + " " + TextOf(answered["user"]["username"]) + " " +
               TextOf(answered["user"]["email"]);
    };
    const std::map<std::string, std::vector<Step>> cases = {
        {"friends: accepted, removed, blocked",
         {{friends, joined, "5002 5003"},
          {[&](DemoCore&, QZMTX_KAPPAModule& m) { m.ConfirmInvitation(5001, 5005, "", token); }, nullptr, ""},
          {friends, joined, "5002 5003 5005"},
          {[&](DemoCore&, QZMTX_KAPPAModule& m) { m.DeleteFriend(5001, 5003, token); }, nullptr, ""},
          {friends, joined, "5002 5005"},
          {[&](DemoCore&, QZMTX_KAPPAModule& m) { m.BlockUser(5001, 5002, token); }, nullptr, ""},
          {friends, joined, "5005"},
          {[&](DemoCore&, QZMTX_KAPPAModule& m) { m.GetPendingFriends(5001, token); }, joined, ""},
          // The friends left are the people the next user list and picture list answer.
          {[&](DemoCore&, QZMTX_KAPPAModule& m) { m.GetUserInfo(Fdn::Array{Fdn::Value("5005")}, {}); },
           firstUserName, "Kai"},
          {[&](DemoCore&, QZMTX_KAPPAModule& m) { m.GetAvatarsByUserIds({"5005"}, token); }, joined, "5005"}}},
        {"friends: an added friend is pending",
         {{[&](DemoCore&, QZMTX_KAPPAModule& m) { m.InviteFriend(5001, 5004, "", "", "1", token); }, nullptr, ""},
          {[&](DemoCore&, QZMTX_KAPPAModule& m) { m.GetPendingFriends(5001, token); }, joined, "5004"},
          {friends, joined, "5002 5003"}}},
        {"password: the new one signs in, the old one is wrong",
         {{signIn(ann->mEmail, "kickoff7"), signedIn, "0 ann ann@zorbmq.example"},
          {[&](DemoCore&, QZMTX_KAPPAModule& m) { m.ChangeUserPassword("1001", "new pass&7", token); }, nullptr, ""},
          {signIn(ann->mEmail, "new pass&7"), signedIn, "0 ann ann@zorbmq.example"},
          {signIn(ann->mEmail, "kickoff7"), signedIn, "-20017  "}}},
        {"registration: the name registered signs in",
         {{[&](DemoCore& core, QZMTX_KAPPAModule&) { core.context->RequestAnonUid(false); },
           [&](const Answer& answer) { return TextOf(json(answer)["uid"]); }, "1101"},
          {[&](DemoCore&, QZMTX_KAPPAModule& m) {
               QZMTX_KAPPAModule::Registration registration;
               registration.uid = "1101";
               registration.userName = "Zed \"Z\"";
               registration.email = "zed@zorbmq.example";
               registration.password = "goal";
               m.RegisterUser(registration);
           },
           nullptr, ""},
          {[&](DemoCore&, QZMTX_KAPPAModule& m) { m.AuthenticateWithToken("1101", "enc-n", "demo-device"); }, signedIn,
           "0 Zed \"Z\" zed@zorbmq.example"},
          {signIn("zed@zorbmq.example", "goal"), signedIn, "0 Zed \"Z\" zed@zorbmq.example"},
          {signIn("zed@zorbmq.example", "kickoff7"), signedIn, "-20017  "},
          {[&](DemoCore&, QZMTX_KAPPAModule& m) { m.GetUserInfo(Fdn::Array{Fdn::Value("5101")}, {}); },
           firstUserName, "Zed \"Z\""}}},
        {"settings: name, gender and mobile number",
         {{[&](DemoCore& core, QZMTX_KAPPAModule&) {
               auto profile = std::make_shared<IdentityUserProfile>();
               profile->first_name = "Zoe";
               profile->last_name = "Lane";
               profile->gender = 0;
               profile->mobileNumber = "+44 7700 900999";
               core.context->ChangeUserProfile(profile);
           },
           nullptr, ""},
          {[&](DemoCore& core, QZMTX_KAPPAModule&) { core.context->RequestUserProfile("5001"); },
           [&](const Answer& answer) {
               const Fdn::Value profile = json(answer);
               return Join({TextOf(profile["firstName"]), TextOf(profile["lastName"]), TextOf(profile["gender"]),
                            TextOf(profile["mobileNumber"])});
           },
           "Zoe Lane MALE +44 7700 900999"}}},
        {"settings: privacy and e-mail",
         {{[&](DemoCore&, QZMTX_KAPPAModule& m) { m.SetProfileVisibility(5001, 1, token); }, nullptr, ""},
          {[&](DemoCore&, QZMTX_KAPPAModule& m) { m.GetProfileVisibility(5001, token); },
           [&](const Answer& answer) { return Lowered(Join(XmlTexts(answer.mBody, "//result"))); }, "noone"},
          {[&](DemoCore&, QZMTX_KAPPAModule& m) { m.ChangeEmailOptinStatus(5001, 1, token); }, nullptr, ""},
          {[&](DemoCore&, QZMTX_KAPPAModule& m) { m.ChangeEmailDiscoverability(5001, false, token); }, nullptr, ""},
          {[&](DemoCore&, QZMTX_KAPPAModule& m) { m.GetEmailOptinStatus(5001); },
           [&](const Answer& answer) {
               return TextOf(json(answer)["showEmail"]) + " " + TextOf(json(answer)["discoverableEmail"]);
           },
           "NO_ONE NO_ONE"}}},
        {"settings: news posting",
         {{[&](DemoCore& core, QZMTX_KAPPAModule&) {
               Fdn::Dictionary posting;
               posting.Set("nimbus_score", Fdn::Value(false));
               posting.Set("nimbus_achievement", Fdn::Value(true));
               posting.Set("nimbus_gameplay", Fdn::Value(false));
               core.context->ChangePostStoryPrivacySettings(posting);
           },
           nullptr, ""},
          {[&](DemoCore& core, QZMTX_KAPPAModule&) { core.context->GetPostStoryPrivacySettings(); },
           [&](const Answer& answer) {
               std::map<std::string, std::string> statuses;
               const Fdn::Value settings = json(answer);
               for (const Fdn::Value& entry : settings["feedPrivacyData"].GetArray())
                   statuses[TextOf(entry["categoryLabel"])] = TextOf(entry["status"]);
               return statuses["nimbus_score"] + statuses["nimbus_achievement"] + statuses["nimbus_gameplay"];
           },
           "010"}}},
    };
    for (const auto& [name, steps] : cases) {
        SCOPED_TRACE(name);
        QZTest::TempDir dir, serverDir;
        DemoCore core(dir.Path());
        core.SignIn(*ann);
        core.UseSocialInfo();
        QZMTX_KAPPAModule& module = *core.context->GetKappaAccount().Module();
        QZTest::SocialServer server(serverDir, "", "", routes);
        ASSERT_NE(server.Port(), 0);
        for (size_t i = 0; i < steps.size(); ++i) {
            SCOPED_TRACE("step " + std::to_string(i));
            steps[i].mQueue(core, module);
            const std::vector<Sent> sent = core.Take();
            ASSERT_EQ(sent.size(), 1u);
            const Answer answer = AnswerOf(server.Port(), sent.front());
            ASSERT_EQ(answer.mStatus, 200) << sent.front().mTarget;
            ASSERT_TRUE(ReadsAsItsType(answer)) << answer.mBody;
            if (steps[i].mShown) {
                EXPECT_EQ(steps[i].mShown(answer), steps[i].mExpected) << answer.mBody;
            }
        }
    }
}

// News, invitations and challenges belong to their user: on one server, as the demo runs it, Ann
// (uid 1001, friends Mia and Leo), a new account (uid 1101, no friends) and Kim (uid 1201, friend
// Mia) each read their own (the friends' stories and their own), and what one of them deletes,
// accepts or declines is gone for that one only.
TEST(DemoFixtures, EachUserReadsAndDeletesOnlyTheirOwnNewsInvitationsAndChallenges) {
    const std::string routes = QZTest::ToolPath("demobundle/social_routes.json");
    const DemoFixtures fixtures(routes);
    QZTest::TempDir serverDir;
    QZTest::SocialServer server(serverDir, "", "", routes);
    ASSERT_NE(server.Port(), 0);
    struct User {
        std::string mKeystoneId, mUid, mFriendUids;
        std::unique_ptr<QZTest::TempDir> mDir;
        std::unique_ptr<DemoCore> mCore;
    };
    std::map<std::string, User> users;
    struct Known {
        const char *mName, *mKeystoneId, *mFriendUids;
    };
    // The new account is made at the server as the account flow makes it.
    std::vector<DemoFixtures::Account> accounts = fixtures.mAccounts;
    const auto made = RegisterAt(server.Port(), "newfan", "newfan@zorbmq.example", "goal");
    ASSERT_TRUE(made.has_value());
    accounts.push_back(*made);
    for (const Known& known : {Known{"ann", "5001", "1002,1003"}, Known{"new", "5101", ""}, Known{"kim", "5201", "1002"}}) {
        const auto account = std::find_if(accounts.begin(), accounts.end(),
                                          [&](const DemoFixtures::Account& a) { return a.mKeystoneId == known.mKeystoneId; });
        ASSERT_NE(account, accounts.end()) << known.mKeystoneId;
        User& user = users[known.mName];
        user = {known.mKeystoneId, account->mUid, known.mFriendUids, std::make_unique<QZTest::TempDir>(), nullptr};
        user.mCore = std::make_unique<DemoCore>(user.mDir->Path());
        user.mCore->SignIn(*account);
    }
    // One request the user's core builds, answered; "" when it was not answered as its type.
    const auto ask = [&](User& user, const std::function<void(DemoCore&)>& queue) {
        queue(*user.mCore);
        const std::vector<Sent> sent = user.mCore->Take();
        if (sent.size() != 1u || sent.front().mUser != user.mUid) return std::string("not one request of the user's");
        const Answer answer = AnswerOf(server.Port(), sent.front());
        return answer.mStatus == 200 && ReadsAsItsType(answer) ? answer.mBody : std::string();
    };
    const auto stories = [&](const std::string& name, const char* categories) {
        User& user = users[name];
        // The news go to the user's friends (the data broker's chain asks for them), the
        // challenges to the user.
        const std::string owners = categories ? user.mUid : user.mFriendUids;
        const std::string body = ask(user, [&](DemoCore& core) {
            core.context->RequestUserFeeds(owners, categories ? std::optional<std::string>(categories) : std::nullopt, true, 0, 200,
                                           std::nullopt);
        });
        const auto parsed = Fdn::ValueFromJson(body);
        if (!parsed.Ok()) return std::string("unreadable: ") + body;
        std::vector<std::string> ids;
        for (const Fdn::Value& story : parsed.value["newsFeed"].GetArray()) ids.push_back(TextOf(story["newsFeedId"]));
        return Join(ids);
    };
    const auto remove = [&](const std::string& name, const std::string& story) {
        return !ask(users[name], [&](DemoCore& core) { core.context->DeleteNewsFeedStory(story); }).empty();
    };
    const std::optional<std::string> token("auth-token");
    const auto module = [&](const std::string& name) -> QZMTX_KAPPAModule& {
        return *users[name].mCore->context->GetKappaAccount().Module();
    };
    const auto inviters = [&](const std::string& name) {
        const uint64_t id = std::stoull(users[name].mKeystoneId);
        return Join(XmlTexts(ask(users[name], [&](DemoCore&) { module(name).RetrieveInvitations(id, token); }), "//inviter/userId"));
    };
    const std::string annNews = "n1 n2 sc1 ac1 gp1 pr1 in1";

    EXPECT_EQ(stories("ann", "nimbus_challenge"), "ch1");
    EXPECT_EQ(stories("new", "nimbus_challenge"), "");
    EXPECT_EQ(stories("kim", "nimbus_challenge"), "");
    EXPECT_EQ(stories("ann", nullptr), annNews);
    EXPECT_EQ(stories("new", nullptr), "");
    EXPECT_EQ(stories("kim", nullptr), "n1 sc1 gp1 pr1");  // Mia's
    // Deleted by the others: still Ann's.
    EXPECT_TRUE(remove("new", "ch1"));
    EXPECT_TRUE(remove("kim", "n1"));
    EXPECT_EQ(stories("ann", "nimbus_challenge"), "ch1");
    EXPECT_EQ(stories("ann", nullptr), annNews);
    EXPECT_EQ(stories("kim", nullptr), "sc1 gp1 pr1");
    // Deleted by Ann: gone for her, still Kim's.
    EXPECT_TRUE(remove("ann", "ch1"));
    EXPECT_TRUE(remove("ann", "sc1"));
    EXPECT_EQ(stories("ann", "nimbus_challenge"), "");
    EXPECT_EQ(stories("ann", nullptr), "n1 n2 ac1 gp1 pr1 in1");
    EXPECT_EQ(stories("kim", nullptr), "sc1 gp1 pr1");

    // Kai's invitation is Ann's: another user's answer to it leaves it; Ann's own takes it away.
    EXPECT_EQ(inviters("ann"), "5005");
    EXPECT_EQ(inviters("new"), "");
    EXPECT_FALSE(ask(users["new"], [&](DemoCore&) { module("new").RejectInvitation(5101, 5005, token); }).empty());
    EXPECT_FALSE(ask(users["kim"], [&](DemoCore&) { module("kim").ConfirmInvitation(5201, 5005, "", token); }).empty());
    EXPECT_EQ(inviters("ann"), "5005");
    EXPECT_FALSE(ask(users["ann"], [&](DemoCore&) { module("ann").RejectInvitation(5001, 5005, token); }).empty());
    EXPECT_EQ(inviters("ann"), "");
}

// Two new accounts in one run of the server: each gets its own uid and Keystone id, signs in as
// itself (the first still, after the second was made), and reads only its own friends, pending
// invitations, blocks and invitations, whatever the other did.
TEST(DemoFixtures, TwoNewAccountsInOneRunAreEachTheirOwn) {
    const std::string routes = QZTest::ToolPath("demobundle/social_routes.json");
    QZTest::TempDir serverDir;
    QZTest::SocialServer server(serverDir, "", "", routes);
    ASSERT_NE(server.Port(), 0);
    const auto first = RegisterAt(server.Port(), "zed", "zed@zorbmq.example", "goal");
    const auto second = RegisterAt(server.Port(), "amy", "amy@zorbmq.example", "pass2");
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->mUid, second->mUid);
    EXPECT_NE(first->mKeystoneId, second->mKeystoneId);

    struct User {
        const DemoFixtures::Account* mpAccount;
        QZTest::TempDir mDir;
        std::unique_ptr<DemoCore> mCore;
    };
    User zed{&*first, {}, nullptr}, amy{&*second, {}, nullptr};
    for (User* user : {&zed, &amy}) {
        user->mCore = std::make_unique<DemoCore>(user->mDir.Path());
        user->mCore->SignIn(*user->mpAccount);
    }
    const std::optional<std::string> token("auth-token");
    // The body of the answer to the one request of the user's that `queue` makes.
    const auto ask = [&](User& user, const std::function<void(QZMTX_KAPPAModule&, uint64_t)>& queue) {
        queue(*user.mCore->context->GetKappaAccount().Module(), std::stoull(user.mpAccount->mKeystoneId));
        const std::vector<Sent> sent = user.mCore->Take();
        if (sent.size() != 1u) return std::string("not one request");
        const Answer answer = AnswerOf(server.Port(), sent.front());
        return answer.mStatus == 200 && ReadsAsItsType(answer) ? answer.mBody : "unanswered: " + answer.mBody;
    };
    // What the user's lists hold: friends, pending, blocked, inviters.
    const auto lists = [&](User& user) {
        return Join(XmlTexts(ask(user, [&](QZMTX_KAPPAModule& m, uint64_t id) { m.GetFriendIds(id, token); }), "//userId")) + " | " +
               Join(XmlTexts(ask(user, [&](QZMTX_KAPPAModule& m, uint64_t id) { m.GetPendingFriends(id, token); }), "//userId")) +
               " | " +
               Join(XmlTexts(ask(user,
                                 [&](QZMTX_KAPPAModule& m, uint64_t id) {
                                     // The blocked list has no call of its own: its type, queued.
                                     Fdn::Dictionary params;
                                     params.Set("keystoneId", std::to_string(id));
                                     params.Set("authToken", "auth-token");
                                     user.mCore->controller().QueueModuleRequest(m.moduleId(), 32, Fdn::Value(params), 3032);
                                 }),
                             "//userId")) +
               " | " +
               Join(XmlTexts(ask(user, [&](QZMTX_KAPPAModule& m, uint64_t id) { m.RetrieveInvitations(id, token); }),
                             "//inviter/userId"));
    };
    EXPECT_EQ(lists(zed), " |  |  | ");
    // Zed takes Kai as a friend, invites Zoe and blocks Leo; Amy's lists stay empty.
    ask(zed, [&](QZMTX_KAPPAModule& m, uint64_t id) { m.ConfirmInvitation(id, 5005, "", token); });
    ask(zed, [&](QZMTX_KAPPAModule& m, uint64_t id) { m.InviteFriend(id, 5004, "", "", "1", token); });
    ask(zed, [&](QZMTX_KAPPAModule& m, uint64_t id) { m.BlockUser(id, 5003, token); });
    EXPECT_EQ(lists(zed), "5005 | 5004 | 5003 | ");
    EXPECT_EQ(lists(amy), " |  |  | ");

    // Each signs in as itself with its own password only, the first after the second was made too.
    const auto signIn = [&](const std::string& email, const std::string& password) {
        QZTest::TempDir dir;
        DemoCore core(dir.Path());
        core.SignIn({});
        core.context->GetKappaAccount().Module()->AuthenticateWithPassword("", email, password, "demo-device");
        const std::vector<Sent> sent = core.Take();
        if (sent.size() != 1u) return std::string("not one request");
        const auto parsed = Fdn::ValueFromJson(AnswerOf(server.Port(), sent.front()).mBody);
        const Fdn::Value user = parsed.Ok() ? parsed.value["user"] : Fdn::Value();
        return TextOf(parsed.Ok() ? parsed.value["resultCode"] : Fdn::Value()) + " " + TextOf(user["keystoneId"]) + " " +
               TextOf(user["username"]);
    };
    EXPECT_EQ(signIn("zed@zorbmq.example", "goal"), "0 " + first->mKeystoneId + " zed");
    EXPECT_EQ(signIn("amy@zorbmq.example", "pass2"), "0 " + second->mKeystoneId + " amy");
    EXPECT_EQ(signIn("zed@zorbmq.example", "pass2"), "-20017  ");
    EXPECT_EQ(signIn("amy@zorbmq.example", "goal"), "-20017  ");
}

// The latest uid of a device is the one last signed in there: Ann's before any sign-in, whoever
// signed in since (by token or by password), and the anonymous id a sign-out took with priority
// (told as anonymous, so that the next foreground does not sign the person who left back in); an
// anonymous id taken without priority (a registration's) leaves it.
TEST(DemoFixtures, TheLatestUidIsTheDevicesLastSignInAnonymousAfterASignOut) {
    QZTest::TempDir serverDir;
    QZTest::SocialServer server(serverDir, "", "", QZTest::ToolPath("demobundle/social_routes.json"));
    ASSERT_NE(server.Port(), 0);
    QZTest::TempDir dir;
    DemoCore core(dir.Path());
    core.SignIn({});
    QZMTX_KAPPAModule& module = *core.context->GetKappaAccount().Module();
    // The answer to the one request a step queued: its uid (and "anonymous" when it says so).
    const auto step = [&](const std::function<void()>& queue) {
        queue();
        const std::vector<Sent> sent = core.Take();
        if (sent.size() != 1u) return std::string("not one request");
        const auto parsed = Fdn::ValueFromJson(AnswerOf(server.Port(), sent.front()).mBody);
        if (!parsed.Ok()) return std::string("unreadable");
        const Fdn::Value& answer = parsed.value;
        const std::string uid = TextOf(answer["user"].IsDictionary() ? answer["user"]["uid"] : answer["uid"]);
        return uid + (answer["isAnon"].IsBool() && answer["isAnon"].BoolValue() ? " anonymous" : "");
    };
    const auto latest = [&] { return step([&] { core.context->RequestLatestUidForLogin(); }); };
    EXPECT_EQ(latest(), "1001");
    EXPECT_EQ(step([&] { module.AuthenticateWithToken("1201", "enc-k", "demo-device"); }), "1201");
    EXPECT_EQ(latest(), "1201");
    const std::string signedOut = step([&] { core.context->RequestAnonUid(true); });
    EXPECT_EQ(latest(), signedOut + " anonymous");
    step([&] { core.context->RequestAnonUid(false); });
    EXPECT_EQ(latest(), signedOut + " anonymous");
    // A new account signs in on this device as it registers; then Ann and it by password.
    const auto zed = RegisterAt(server.Port(), "zed", "zed@zorbmq.example", "goal");
    ASSERT_TRUE(zed.has_value());
    EXPECT_EQ(latest(), zed->mUid);
    EXPECT_EQ(step([&] { module.AuthenticateWithPassword("", "ann@zorbmq.example", "kickoff7", "demo-device"); }), "1001");
    EXPECT_EQ(latest(), "1001");
    EXPECT_EQ(step([&] { module.AuthenticateWithPassword("", "zed@zorbmq.example", "goal", "demo-device"); }), zed->mUid);
    EXPECT_EQ(latest(), zed->mUid);
}

// The purchase record: a receipt the store simulator's key signed is granted once per transaction;
// the same transaction sent again (a resend after a lost answer) is answered with the same grant,
// not recorded again; a receipt that does not hold is refused and records nothing. Each answer is
// logged after its request.
TEST(DemoFixtures, APurchaseRecordIsGrantedOncePerTransaction) {
    QZTest::TempDir serverDir;
    QZTest::SocialServer server(serverDir, "", "", QZTest::ToolPath("demobundle/social_routes.json"), "demo-key");
    ASSERT_NE(server.Port(), 0);
    // The record of the transaction with a receipt signed by `key`, as the core sends it: the
    // receipt's "%@" text ("<hex hex ...>"), its grant id ("" when refused) and status.
    const auto record = [&](const std::string& transaction, const std::string& key) {
        const std::string body = "product=com.qz.mtx.1&transaction=" + transaction + "&date=1797206400.000";
        uint8_t mac[32];
        CryptHmac::Compute(CryptHash::kSha256, reinterpret_cast<const uint8_t*>(key.data()), int32_t(key.size()), body.data(),
                           uint32_t(body.size()), mac, 32);
        std::string signedBody = body + "&signature=";
        char hex[3];
        for (const uint8_t byte : mac) {
            std::snprintf(hex, sizeof hex, "%02x", byte);
            signedBody += hex;
        }
        std::string receipt = "%3C";
        for (size_t i = 0; i < signedBody.size(); ++i) {
            std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(signedBody[i]));
            if (i && i % 4 == 0) receipt += "%20";
            receipt += hex;
        }
        receipt += "%3E";
        const Answer answer = AnswerOf(server.Port(), {"GET",
                                                       "/drm/api/iphone/recordPurchase?uid=1001&sellId=1&transactionId=1-" +
                                                           transaction + "&receipt=" + receipt + "&restore=false",
                                                       "", "1001"});
        const auto parsed = Fdn::ValueFromJson(answer.mBody);
        return std::to_string(answer.mStatus) + " " + (parsed.Ok() ? TextOf(parsed.value["grantId"]) : answer.mBody);
    };
    const std::string first = record("t1", "demo-key");
    EXPECT_EQ(first.rfind("200 ", 0), 0u) << first;
    EXPECT_GT(first.size(), 4u);
    EXPECT_EQ(record("t1", "demo-key"), first);
    EXPECT_EQ(record("t1", "demo-key"), first);
    const std::string second = record("t2", "demo-key");
    EXPECT_EQ(second.rfind("200 ", 0), 0u) << second;
    EXPECT_NE(second, first);
    EXPECT_EQ(record("t3", "other-key"), "403 ");
    const std::string third = record("t3", "demo-key");
    EXPECT_EQ(third.rfind("200 ", 0), 0u) << third;
    EXPECT_NE(third, first);
    EXPECT_NE(third, second);
    EXPECT_EQ(record("t2", "demo-key"), second);
    // Every answer is logged: seven requests, seven answers, one refused.
    EXPECT_EQ(server.Logged("REQUEST GET /drm/api/iphone/recordPurchase?").size(), 7u);
    EXPECT_EQ(server.Logged("ANSWER 200 GET /drm/api/iphone/recordPurchase").size(), 6u);
    EXPECT_EQ(server.Logged("ANSWER 403 GET /drm/api/iphone/recordPurchase").size(), 1u);
}

// Home's Messages: after the welcome back, the glue asks for the global message once and then, by
// the game's draw, for one of its named messages with the values it fills in. Each, asked through
// the core's logo-message requests at the demo's server, comes back as a message to show (an id of
// 0 or more), every time it is asked, with no token left unfilled.
class DemoLogoMessages : public CertScriptTest<QZTest::kSocialCertScript> {};

TEST_F(DemoLogoMessages, EachMessageTheGameAsksComesBackToShowEveryTime) {
    ASSERT_TRUE(sMade);
    QZTest::TempDir dir;
    QZTest::SocialServer server(dir, *sDir / "local.pem", *sDir / "server.key", QZTest::ToolPath("demobundle/social_routes.json"));
    ASSERT_NE(server.Port(), 0);
    ASSERT_TRUE(QZTest::MakeTrustingBundle(dir / "bundle", *sDir / "root.pem", R"({"CFBundleVersion": "1.0.0"})"));
    QZ::Platform::RunLoop loop;
    Fdn::FoundationContext foundation(loop, {dir / "bundle", dir.Path(), dir.Path()});
    foundation.Log().SetSink([](const std::string&) {});
    SocialContext social(foundation);
    social.SetCoreUserInfo(DemoUser("1001"));
    social.CheckMTXController();
    CoreController& controller = social.GetController();
    controller.requestsQ.clear();
    controller.mBases.mZ2e = server.Url("");
    std::map<int32_t, Fdn::Value> heard;
    social.SetGameEventCallback([&](SocialEvent event, int32_t id, const Fdn::Value& data) {
        if (int32_t(event) == 167 || int32_t(event) == 168) heard[id] = data;
    });
    // The message the core hands over for a request: "id body" ("" when none came).
    const auto asked = [&](const std::string& name, const Fdn::Dictionary& values) {
        const int32_t id = social.GetLogoMessages(name, values);
        loop.RunUntil([&] { return heard.count(id) != 0; }, 20);
        const auto message = heard[id]["logoMessagesData"].As<LogoMessage>(LogoMessage::kClassName);
        if (!message) return std::string();
        social.UpdateLastGlobalLogoMessageId();  // as showing it does
        return std::to_string(message->m_messageId) + " " + message->m_body.value_or("");
    };
    const auto shown = [](const std::string& message) {
        return !message.empty() && message[0] != '-' && message.find(' ') + 1 < message.size() &&
               message.find('%') == std::string::npos;
    };
    Fdn::Dictionary dynamic;
    dynamic.Set("%DISPLAYNAME%", "Ann");
    dynamic.Set("%GAMENAME%", "Zorb Marquee");
    const std::string global = asked("nimbus_logo_dynamic", dynamic);
    EXPECT_TRUE(shown(global)) << global;
    Fdn::Dictionary coins, credits;
    coins.Set("%VC%", "250 gold coins");
    credits.Set("%VC%", "10 match credits");
    const std::vector<std::pair<std::string, Fdn::Dictionary>> named = {
        {"zizedeveruzedizev_logo_checknews", coins},       {"zizedeveruzedizev_logo_checknews1", {}},
        {"zizedeveruzedizev_logo_myfriends", {}},          {"zizedeveruzedizev_logo_3friends", credits},
        {"zizedeveruzedizev_logo_addfriends", {}}};
    for (int round = 0; round < 2; ++round)
        for (const auto& [name, values] : named) {
            const std::string message = asked(name, values);
            EXPECT_TRUE(shown(message)) << name << " (round " << round << "): " << message;
        }
}

}  // namespace demo_fixtures
}  // namespace
