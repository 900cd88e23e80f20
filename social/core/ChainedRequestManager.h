#pragma once
// Holds the running chained requests, drives them with two one-shot 0.15 s timers (sending and
// completion), routes events to the chains waiting for them and maps sub-request ids to the
// request that owns them. Chains may add chains from inside a walk: those join after it.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "platform/foundation/runloop/RunLoop.h"
#include "platform/foundation/value/Value.h"
#include "social/core/ChainedRequest.h"
#include "social/core/RequestIdRegistry.h"

namespace QZ::Social {

class ChainedRequestManager {
public:
    static constexpr double kDelaySeconds = 0.15;
    using Listeners = std::function<void(SocialEvent, int32_t, const QZ::Platform::Foundation::Value&)>;

    // `requestIds` receives the ids finished chains release; `listeners` the events no chain
    // waits for. Both outlive the manager.
    ChainedRequestManager(QZ::Platform::RunLoop& runLoop, RequestIdRegistry& requestIds, Listeners listeners);
    // Drops every running chain without events.
    ~ChainedRequestManager();
    ChainedRequestManager(const ChainedRequestManager&) = delete;
    ChainedRequestManager& operator=(const ChainedRequestManager&) = delete;

    void addChainedRequest(std::shared_ptr<ChainedRequest> chain);
    // The running or waiting chain of an outer id, if any.
    const ChainedRequest* findChainedRequest(int32_t requestId) const;
    void cancelChainedRequest(int32_t requestId);
    // Drops the chain of the id and every chain started under it, without events; returns the ids
    // of that tree (the chains' own and their sub-requests'), whose requests nobody awaits now.
    std::set<int32_t> dropChainTree(int32_t requestId);
    // Whether the id is the chain's own or one of a request or chain started under it.
    bool IsInChainTree(int32_t requestId, int32_t rootId) const;
    bool isChainedRequestCancelled(const ChainedRequest& chain) const;
    bool isChainedRequestWaitingforResponseFromRequestId(int32_t requestId, SocialEvent event) const;
    bool isChainedRequestWaitingforResponseFromRequestIdState(int32_t requestId, CoreRequestKind kind) const;
    bool isChainedRequestWaitingforNotificationEvent(SocialEvent event) const;
    // Every chain waiting for (id, event) gets it, then the id's parent mapping goes.
    void handleResponseFromRequestId(int32_t requestId, SocialEvent event, const QZ::Platform::Foundation::Value& data);
    void handleResponseFromRequestIdState(int32_t requestId, CoreRequestKind kind,
                                          const QZ::Platform::Foundation::Value& data);
    void handleNotificationEvent(SocialEvent event);

    void addParentChildRequestIdMapping(int32_t parentId, int32_t childId) { m_ParentRequestIdMap[childId] = parentId; }
    void removeParentChildRequestIdMappingWithChildId(int32_t childId) { m_ParentRequestIdMap.erase(childId); }
    void removeAllChildRequestMappingsWithParentId(int32_t parentId);
    // The topmost ancestor, or -1 without a parent.
    int32_t getParentRequestIdOfChildRequestId(int32_t requestId) const;

    // Arms each timer when it is not armed and something is to be done.
    void checkDelayTimerCreation();
    bool hasNextRequestsToSend() const;
    bool hasCompletedChainedRequests() const;
    // Delivers the final events of the completed chains (the response path does it at once).
    void sendCompletedChainedRequestEvents();
    void setBusy(bool busy) { m_bIsBusy = busy; }

    // Some chain other than `except` runs under the id, or the id is a sub-request of a chain.
    bool HoldsRequestId(int32_t requestId, const ChainedRequest* except) const;
    size_t ChainCount() const { return m_ChainedRequests.size() + m_ChainedRequestsWaitingToAdd.size(); }
    RequestIdRegistry& RequestIds() { return mRequestIds; }
    void SendToListeners(SocialEvent event, int32_t requestId, const QZ::Platform::Foundation::Value& data) {
        if (mListeners) mListeners(event, requestId, data);
    }

private:
    void createSendRequestDelayTimer();
    void createSendCompletedEventDelayTimer();
    void sendRequestDelayTimerExpired();
    void sendCompletedEventDelayTimerExpired();
    void sendNextRequests();
    void checkNewCRsToAdd();

    QZ::Platform::RunLoop& mRunLoop;
    RequestIdRegistry& mRequestIds;
    Listeners mListeners;
    std::vector<std::shared_ptr<ChainedRequest>> m_ChainedRequests;
    QZ::Platform::RunLoop::TimerId m_SendRequestDelayTimer = 0;
    QZ::Platform::RunLoop::TimerId m_SendCompletedEventDelayTimer = 0;
    std::vector<std::shared_ptr<ChainedRequest>> m_ChainedRequestsWaitingToAdd;
    int32_t m_nIsIteratingOnCRs = 0;
    bool m_bIsBusy = false;
    std::set<int32_t> m_CancelledChainedRequests;
    std::map<int32_t, int32_t> m_ParentRequestIdMap;
};

}  // namespace QZ::Social
