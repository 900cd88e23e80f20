/*
 * Carries the step cycle that the derived chains share. A chain sends in an odd state and hands
 * the id to Sent, which moves it to the next even state; there Awaits picks out the answer that
 * belongs to it. Moving on from a received answer is left to the derived chain. The other
 * functions shape errors, user records and texts for results.
 */
#include "social/core/StepChain.h"

#include <algorithm>
#include <cctype>

#include "social/core/SocialContext.h"
#include "social/data/QZMTX_KAPPAData.h"
#include "social/data/SocialUser.h"

namespace QZ::Social {

namespace Fdn = QZ::Platform::Foundation;

std::vector<int32_t> StepChain::getSubRequestIds() const {
    if (m_PendingRequestId < 0) return {};
    return {m_PendingRequestId};
}

Fdn::Value StepChain::ErrorResult(const Fdn::Value& data) {
    if (data.IsDictionary()) return SocialContext::KappaReplyErrorDict(&data.GetDictionary());
    // Null passes through, so a failure that came without data also ends without any.
    if (data.IsNull() || data.IsArray() || data.IsObject()) return data;
    return SocialContext::MakeErrorDict("", "", data.Describe(), "", "");
}

bool StepChain::IsServerError(SocialEvent event) const {
    return IsFailureEvent(event) && m_LastStepEnd != RequestEnd::kRefused;
}

bool StepChain::Awaits(int32_t requestId, SocialEvent event, std::initializer_list<int32_t> events) const {
    // With the first end state 3 and request 7 pending, only state 2 accepts an answer, and only
    // for id 7. The test for negative ids keeps -1 from matching the -1 that means no request is
    // pending.
    if (m_State % 2 != 0 || m_State >= mFirstEndState || requestId < 0 || requestId != m_PendingRequestId) return false;
    return IsFailureEvent(event) || std::find(events.begin(), events.end(), int32_t(event)) != events.end();
}

void StepChain::Sent(int32_t requestId, int32_t failedState) {
    if (requestId >= 0) {
        m_PendingRequestId = requestId;
        // Turns the odd sending state into the even waiting one, so Sent must be called once for
        // each request, while the state is still odd.
        ++m_State;
        return;
    }
    m_PendingRequestId = -1;
    m_CompletedResults = SocialContext::MakeErrorDict("", "", "-21003", "", "");
    // Has to be an end state, or the chain would not count as complete.
    m_State = failedState;
}

bool StepChain::CancelTo(int32_t canceledState) {
    // A repeated cancel leaves the state and the pending id alone.
    if (m_IsCanceled) return true;
    if (m_PendingRequestId >= 0 && m_PendingRequestId != m_OriginalRequestId) mContext.CancelCoreRequest(m_PendingRequestId);
    m_PendingRequestId = -1;
    m_State = canceledState;
    ChainedRequest::cancel();
    return true;
}

Fdn::Value StepChain::UserInfoResult(const std::optional<std::vector<std::string>>& keystoneIds,
                                     const std::optional<std::vector<std::string>>& latticeIds) {
    Fdn::Array users;
    // Without a cache the list is empty, yet the result still carries the code "0".
    if (QZMTX_KAPPAData* cache = mContext.GetKappaData())
        for (auto& user : cache->getFullSocialUserWithKeystoneIds(keystoneIds, latticeIds)) users.push_back(Fdn::Value(user));
    Fdn::Dictionary result;
    result.Set("userInfo", Fdn::Value(std::move(users)));
    result.Set("resultCode", "0");
    return Fdn::Value(std::move(result));
}

bool EqualsIgnoringCase(const std::string& a, const std::string& b) {
    // The sizes are compared first because std::equal reads as many characters of b as a has. The
    // casts are needed because std::tolower is undefined for negative char values.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::vector<std::shared_ptr<SocialUser>> UsersOf(const Fdn::Value& list) {
    std::vector<std::shared_ptr<SocialUser>> users;
    if (!list.IsArray()) return users;
    for (const Fdn::Value& entry : list.GetArray())
        if (auto user = entry.As<SocialUser>(SocialUser::kClassName)) users.push_back(std::move(user));
    return users;
}

std::vector<std::string> TextsOf(const Fdn::Array& values) {
    std::vector<std::string> texts;
    for (const Fdn::Value& value : values) texts.push_back(value.IsString() ? value.String() : value.Describe());
    return texts;
}

}  // namespace QZ::Social
