#pragma once
// A started social context on the virtual clock (VirtualCore) for the data chains: the game's
// events recorded as "event id data" lines, the requests the chains queue taken off the queue by
// kind ("16", or "72:8" for the account layer's type 8) and answered through the response path
// with the service's text, so the real request builders and answer parsers run.

#include <algorithm>
#include <string>
#include <vector>

#include "platform/foundation/value/ValueJson.h"
#include "platform/services/Services.h"
#include "social/core/CoreUserInfo.h"
#include "social/core/KappaAccount.h"
#include "social/data/QZMTX_KAPPAData.h"
#include "social/data/Social_Info.h"
#include "tests/social/support/FakeSocialCore.h"
#include "tests/social/support/ShowValue.h"
#include "tests/social/support/VirtualCore.h"

namespace QZTest {

struct ChainHarness : VirtualCore {
    ChainHarness() {
        context->SetGameEventCallback([this](QZ::Social::SocialEvent event, int32_t id, const Value& data) {
            heard.push_back(std::to_string(int(event)) + " " + std::to_string(id) + " " + Show(data));
            heardData.push_back(data);
            heardEnds.push_back(context->GetRequestEnd(id));
        });
        auto& user = *context->GetCoreUserInfo();
        user.m_QZUID = "u1";
        user.m_iHWID = 5;
        user.m_iAppSellId = 77;
        user.m_LangCode = "de";
        account().KappaInit();
    }
    QZ::Social::KappaAccount& account() { return context->GetKappaAccount(); }
    QZ::Social::QZMTX_KAPPAData& cache() { return *context->GetKappaData(); }
    void SignIn() {
        account().SetSignedIn(true);
        account().KappaSetAuthToken(std::string("tok"));
        account().Session().mKeystoneId = 4242;
        // A fresh friend list, so the account layer hands answers on at once.
        cache().setCachedAllFriendsIds(std::vector<std::string>());
    }
    // Half a second of the chain manager's timers (sending, delayed answers, completion). The
    // starters restart the controller's tick: it is stopped before it can fire, so the queued
    // requests wait for the test.
    void Pass() {
        for (int step = 0; step < 10; ++step) {
            controller().StopMTXTimer();
            loop.Advance(0.05);
        }
    }

    static std::string KindOf(const QZ::Platform::Foundation::Dictionary& record) {
        const std::string kind = record.Get("currState").String();
        return kind == "72" ? kind + ":" + record.Get("moduleState").String() : kind;
    }
    std::vector<std::string> Queued() {
        std::vector<std::string> kinds;
        for (const auto& record : controller().requestsQ) kinds.push_back(KindOf(record));
        return kinds;
    }
    // The first queued request of the kind (of the id, when given), taken off the queue; an
    // empty record when there is none.
    QZ::Platform::Foundation::Dictionary Take(const std::string& kind, int32_t requestId = -1) {
        auto& queue = controller().requestsQ;
        const auto found = std::find_if(queue.begin(), queue.end(), [&](const auto& record) {
            return KindOf(record) == kind && (requestId < 0 || record.Get("requestId").String() == std::to_string(requestId));
        });
        EXPECT_NE(found, queue.end()) << "no request " << kind;
        if (found == queue.end()) return {};
        QZ::Platform::Foundation::Dictionary record = *found;
        queue.erase(found);
        return record;
    }
    // A JSON body (the account layer's, or the "params" text of the core's) as a value.
    static Value Body(const QZ::Platform::Foundation::Dictionary& record) {
        const Value& data = record.Get("postData");
        const std::string text = data.IsBytes() ? std::string(data.GetBytes().begin(), data.GetBytes().end())
                                                : data.IsString() ? data.String() : std::string();
        const auto parsed = QZ::Platform::Foundation::ValueFromJson(text);
        return parsed.Ok() ? parsed.value : Value();
    }
    // The service's answer to the request.
    void Answer(const QZ::Platform::Foundation::Dictionary& request, const std::string& text) {
        QZ::Platform::Foundation::Dictionary response;
        for (const char* key : {"moduleId", "moduleState", "requestId"}) response.Set(key, request.Get(key));
        response.Set("state", request.Get("currState"));
        response.Set("response", text);
        context->ProcessResponse(response);
    }
    // A transfer that failed (the time-out's path).
    void Fail(const QZ::Platform::Foundation::Dictionary& request) {
        QZ::Platform::Foundation::Dictionary response;
        for (const char* key : {"moduleId", "moduleState", "requestId"}) response.Set(key, request.Get(key));
        response.Set("state", request.Get("currState"));
        response.Set("error", true);
        context->ProcessResponse(response);
    }
    // An answer to a request of the kind and id that no chain queued here.
    void Process(int kind, int requestId, const std::string& text) {
        QZ::Platform::Foundation::Dictionary request;
        request.Set("currState", std::to_string(kind));
        request.Set("requestId", std::to_string(requestId));
        request.Set("moduleId", "0");
        request.Set("moduleState", "0");
        Answer(request, text);
    }

    // The events as lines, their data, and how the core said their request ended as each was heard.
    std::vector<std::string> heard;
    std::vector<Value> heardData;
    std::vector<QZ::Social::RequestEnd> heardEnds;
};

// A social session on the harness's context for the test's scope, for the answers and request
// bodies that go through one (the game backend's, template pushes).
struct HarnessSession {
    explicit HarnessSession(ChainHarness& h)
        : harness(h), services(*h.foundation), session(core, *h.foundation, services) {
        core.mpKappaData = h.context->GetKappaData();
        h.context->SetSocialInfo(&session);
    }
    ~HarnessSession() { harness.context->SetSocialInfo(nullptr); }
    HarnessSession(const HarnessSession&) = delete;
    HarnessSession& operator=(const HarnessSession&) = delete;

    ChainHarness& harness;
    QZ::Platform::Services::PlatformServices services;
    FakeSocialCore core;
    QZ::Social::Social_Info session;
};

}  // namespace QZTest
