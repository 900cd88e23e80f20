/*
 * Moves chains from being added to their final event. A timer walk lets waiting chains send,
 * incoming events are walked past the chains that expect them, and a second timer walk delivers
 * completed chains and removes them. Each walk raises m_nIsIteratingOnCRs, and on its way out
 * lowers it, takes in the chains added meanwhile and then looks at the timers, in that order.
 * Cancelled ids and the child-to-parent id map are kept beside the lists and must be cleared along
 * with the chains they belong to.
 */
#include "social/core/ChainedRequestManager.h"

#include <algorithm>

namespace QZ::Social {

namespace Fdn = QZ::Platform::Foundation;

ChainedRequestManager::ChainedRequestManager(QZ::Platform::RunLoop& runLoop, RequestIdRegistry& requestIds,
                                             Listeners listeners)
    : mRunLoop(runLoop), mRequestIds(requestIds), mListeners(std::move(listeners)) {}

// Both timer callbacks capture this and were registered with it as their owner, so they are
// cancelled by that owner. One left armed would call into a destroyed manager.
ChainedRequestManager::~ChainedRequestManager() { mRunLoop.CancelTimers(this); }

void ChainedRequestManager::addChainedRequest(std::shared_ptr<ChainedRequest> chain) {
    if (!chain) return;
    setBusy(true);
    // During a walk the chain is set aside, otherwise the same walk would reach it at the end of
    // the list. No timer is checked on this branch because the end of the walk does that.
    if (m_nIsIteratingOnCRs > 0) {
        m_ChainedRequestsWaitingToAdd.push_back(std::move(chain));
    } else {
        m_ChainedRequests.push_back(std::move(chain));
        checkDelayTimerCreation();
    }
    setBusy(false);
}

// The pointer is borrowed: it is good only while the manager, or someone else, still holds the
// chain.
const ChainedRequest* ChainedRequestManager::findChainedRequest(int32_t requestId) const {
    for (const auto* list : {&m_ChainedRequests, &m_ChainedRequestsWaitingToAdd})
        for (const auto& chain : *list)
            if (chain->getOriginalRequestId() == requestId) return chain.get();
    return nullptr;
}

void ChainedRequestManager::cancelChainedRequest(int32_t requestId) {
    // A chain added during a walk waits outside the running list until the walk ends; it is
    // already its caller's request and is cancelled like a running one.
    for (const auto* list : {&m_ChainedRequests, &m_ChainedRequestsWaitingToAdd}) {
        const auto chain = std::find_if(list->begin(), list->end(),
                                        [&](const auto& c) { return c->getOriginalRequestId() == requestId; });
        if (chain == list->end()) continue;
        // A chain that answers false stays in its list and only its id is marked. The mark is used
        // up when the chain next wants to send or is found complete, and the chain then ends
        // without an event.
        if (!(*chain)->cancel()) m_CancelledChainedRequests.insert(requestId);
        break;
    }
    // A chain that cancelled itself may now be complete, and its own event needs the completion
    // timer.
    checkDelayTimerCreation();
}

bool ChainedRequestManager::IsInChainTree(int32_t requestId, int32_t rootId) const {
    // The check on rootId matters because an id without a parent yields -1, which would otherwise
    // match a root of -1.
    return rootId >= 0 && (requestId == rootId || getParentRequestIdOfChildRequestId(requestId) == rootId);
}

std::set<int32_t> ChainedRequestManager::dropChainTree(int32_t requestId) {
    // The tree is collected before anything is erased, since membership is read from the parent
    // map. With 7 mapped to 4 and 9 mapped to 7, dropping 4 gives {4, 7, 9}.
    std::set<int32_t> tree{requestId};
    for (const auto& entry : m_ParentRequestIdMap)
        if (IsInChainTree(entry.first, requestId)) tree.insert(entry.first);
    const auto inTree = [&](const auto& chain) { return tree.count(chain->getOriginalRequestId()) != 0; };
    std::erase_if(m_ChainedRequests, inTree);
    std::erase_if(m_ChainedRequestsWaitingToAdd, inTree);
    std::erase_if(m_ParentRequestIdMap, [&](const auto& entry) { return tree.count(entry.first) != 0; });
    // Marks left behind would silence a later chain that runs under the same id.
    for (const int32_t id : tree) m_CancelledChainedRequests.erase(id);
    checkDelayTimerCreation();
    return tree;
}

// Tells only of chains marked for suppression. One whose cancel() returned true will deliver its
// own event and is not counted.
bool ChainedRequestManager::isChainedRequestCancelled(const ChainedRequest& chain) const {
    return m_CancelledChainedRequests.count(chain.getOriginalRequestId()) != 0;
}

// Asks the running list alone, the same list handleResponseFromRequestId walks. A chain still
// waiting to be added would not receive the event, so it must not be reported as a taker.
bool ChainedRequestManager::isChainedRequestWaitingforResponseFromRequestId(int32_t requestId,
                                                                            SocialEvent event) const {
    return std::any_of(m_ChainedRequests.begin(), m_ChainedRequests.end(),
                       [&](const auto& chain) { return chain->isWaitingForResponseFromRequestId(requestId, event); });
}

bool ChainedRequestManager::isChainedRequestWaitingforResponseFromRequestIdState(int32_t requestId,
                                                                                 CoreRequestKind kind) const {
    return std::any_of(m_ChainedRequests.begin(), m_ChainedRequests.end(), [&](const auto& chain) {
        return chain->isWaitingForResponseFromRequestIdState(requestId, kind);
    });
}

bool ChainedRequestManager::isChainedRequestWaitingforNotificationEvent(SocialEvent event) const {
    return std::any_of(m_ChainedRequests.begin(), m_ChainedRequests.end(),
                       [&](const auto& chain) { return chain->isWaitingForNotificationEvent(event); });
}

// The running list changes only outside walks (additions wait, removals follow the completion
// walk), so walking by index is safe while handlers add chains.
void ChainedRequestManager::handleResponseFromRequestId(int32_t requestId, SocialEvent event, const Fdn::Value& data) {
    setBusy(true);
    ++m_nIsIteratingOnCRs;
    for (size_t i = 0; i < m_ChainedRequests.size(); ++i) {
        // The copied pointer keeps the chain alive until its handler returns, whatever happens to
        // the list meanwhile.
        const std::shared_ptr<ChainedRequest> chain = m_ChainedRequests[i];
        if (!chain->isWaitingForResponseFromRequestId(requestId, event)) continue;
        // Noted before the handler runs, because the handler may end the chain and failureEnd
        // reads both fields.
        chain->m_LastStepEnd = mRequestIds.EndOf(requestId);
        chain->m_StepAnswered = true;
        chain->handleResponseFromRequestId(requestId, event, data);
        removeParentChildRequestIdMappingWithChildId(requestId);
    }
    --m_nIsIteratingOnCRs;
    // New chains join before the timers are checked, as the check sees only the running list. The
    // other way round, a chain added by a handler could sit without a timer.
    checkNewCRsToAdd();
    checkDelayTimerCreation();
    setBusy(false);
}

// Unlike the event route, this one leaves m_LastStepEnd and m_StepAnswered alone, so a state
// response does not count as an answered step in failureEnd.
void ChainedRequestManager::handleResponseFromRequestIdState(int32_t requestId, CoreRequestKind kind,
                                                             const Fdn::Value& data) {
    setBusy(true);
    ++m_nIsIteratingOnCRs;
    for (size_t i = 0; i < m_ChainedRequests.size(); ++i) {
        const std::shared_ptr<ChainedRequest> chain = m_ChainedRequests[i];
        if (!chain->isWaitingForResponseFromRequestIdState(requestId, kind)) continue;
        chain->handleResponseFromRequestIdState(requestId, kind, data);
        removeParentChildRequestIdMappingWithChildId(requestId);
    }
    --m_nIsIteratingOnCRs;
    checkNewCRsToAdd();
    checkDelayTimerCreation();
    setBusy(false);
}

void ChainedRequestManager::handleNotificationEvent(SocialEvent event) {
    setBusy(true);
    ++m_nIsIteratingOnCRs;
    for (size_t i = 0; i < m_ChainedRequests.size(); ++i) {
        const std::shared_ptr<ChainedRequest> chain = m_ChainedRequests[i];
        if (chain->isWaitingForNotificationEvent(event)) chain->handleNotificationEvent(event);
    }
    --m_nIsIteratingOnCRs;
    checkNewCRsToAdd();
    checkDelayTimerCreation();
    setBusy(false);
}

void ChainedRequestManager::removeAllChildRequestMappingsWithParentId(int32_t parentId) {
    // Removes direct children only; mappings further down name another parent and stay.
    std::erase_if(m_ParentRequestIdMap, [&](const auto& entry) { return entry.second == parentId; });
}

// Climbs the map until an id has no parent: with 9 mapped to 7 and 7 to 4, asking for 9 gives 4,
// and asking for 4 gives -1.
int32_t ChainedRequestManager::getParentRequestIdOfChildRequestId(int32_t requestId) const {
    int32_t parent = -1;
    int32_t id = requestId;
    // At most one step per mapping, so a loop of mappings cannot hang the search.
    for (size_t steps = 0; steps <= m_ParentRequestIdMap.size(); ++steps) {
        const auto found = m_ParentRequestIdMap.find(id);
        // Also stops when the climb returns to its start, so an id is not reported as its own
        // ancestor. With 1 mapped to 2 and 2 to 1, asking for 1 gives 2.
        if (found == m_ParentRequestIdMap.end() || found->second == requestId) break;
        parent = id = found->second;
    }
    return parent;
}

// Looks up outer ids in both lists and sub-request ids in the map's keys. Passing a chain as
// `except` lets the caller ask whether its id is in use elsewhere.
bool ChainedRequestManager::HoldsRequestId(int32_t requestId, const ChainedRequest* except) const {
    const auto holds = [&](const auto& chain) {
        return chain.get() != except && chain->getOriginalRequestId() == requestId;
    };
    return std::any_of(m_ChainedRequests.begin(), m_ChainedRequests.end(), holds) ||
           std::any_of(m_ChainedRequestsWaitingToAdd.begin(), m_ChainedRequestsWaitingToAdd.end(), holds) ||
           m_ParentRequestIdMap.count(requestId) != 0;
}

bool ChainedRequestManager::hasNextRequestsToSend() const {
    return std::any_of(m_ChainedRequests.begin(), m_ChainedRequests.end(),
                       [](const auto& chain) { return chain->isWaitingToSendNextRequest(); });
}

bool ChainedRequestManager::hasCompletedChainedRequests() const {
    return std::any_of(m_ChainedRequests.begin(), m_ChainedRequests.end(),
                       [](const auto& chain) { return chain->isComplete(); });
}

void ChainedRequestManager::checkDelayTimerCreation() {
    // An armed timer is left as it is, so chains added close together share one delay: with one
    // added at 0.00 s and another at 0.10 s, both send at about 0.15 s.
    if (!mRunLoop.IsTimerValid(m_SendRequestDelayTimer) && hasNextRequestsToSend()) createSendRequestDelayTimer();
    if (!mRunLoop.IsTimerValid(m_SendCompletedEventDelayTimer) && hasCompletedChainedRequests())
        createSendCompletedEventDelayTimer();
}

void ChainedRequestManager::createSendRequestDelayTimer() {
    if (mRunLoop.IsTimerValid(m_SendRequestDelayTimer)) return;
    m_SendRequestDelayTimer = mRunLoop.PerformAfter(kDelaySeconds, [this] { sendRequestDelayTimerExpired(); }, this);
}

void ChainedRequestManager::createSendCompletedEventDelayTimer() {
    if (mRunLoop.IsTimerValid(m_SendCompletedEventDelayTimer)) return;
    m_SendCompletedEventDelayTimer =
        mRunLoop.PerformAfter(kDelaySeconds, [this] { sendCompletedEventDelayTimerExpired(); }, this);
}

void ChainedRequestManager::sendRequestDelayTimerExpired() {
    // Cleared first, so that the spent id does not stand in the way of arming the timer again,
    // here or at the end of the walk.
    m_SendRequestDelayTimer = 0;
    // While the manager is busy the work is put off by another full delay instead of being run in
    // the middle of it.
    if (m_bIsBusy) {
        createSendRequestDelayTimer();
        return;
    }
    sendNextRequests();
}

void ChainedRequestManager::sendCompletedEventDelayTimerExpired() {
    m_SendCompletedEventDelayTimer = 0;
    if (m_bIsBusy) {
        createSendCompletedEventDelayTimer();
        return;
    }
    sendCompletedChainedRequestEvents();
}

void ChainedRequestManager::sendNextRequests() {
    setBusy(true);
    ++m_nIsIteratingOnCRs;
    // Chains to remove are remembered and erased after the walk; erasing at once would shift the
    // indexes and skip the next chain. The pointers serve only for comparison.
    std::vector<const ChainedRequest*> dropped;
    for (size_t i = 0; i < m_ChainedRequests.size(); ++i) {
        const std::shared_ptr<ChainedRequest> chain = m_ChainedRequests[i];
        if (!chain->isWaitingToSendNextRequest()) continue;
        const int32_t requestId = chain->getOriginalRequestId();
        // The erase both tests the mark and uses it up.
        if (m_CancelledChainedRequests.erase(requestId) != 0) {
            // Its asker cancelled it: it sends nothing more (a cancel before its change step left
            // is told as not sent) and ends here, unheard, its id given back.
            chain->finishChainedRequest(*this);
            removeAllChildRequestMappingsWithParentId(requestId);
            dropped.push_back(chain.get());
            continue;
        }
        chain->sendNextRequest(*this);
        // Read after sending, because the ids belong to the call just issued. If chain 4 sends
        // request 7, the map gains 7 with parent 4.
        for (int32_t subId : chain->getSubRequestIds())
            addParentChildRequestIdMapping(requestId, subId);
    }
    --m_nIsIteratingOnCRs;
    std::erase_if(m_ChainedRequests, [&](const auto& chain) {
        return std::find(dropped.begin(), dropped.end(), chain.get()) != dropped.end();
    });
    checkNewCRsToAdd();
    checkDelayTimerCreation();
    setBusy(false);
}

// Delivering one chain's event may start a nested response walk when another chain waits for it.
// If that completes a chain further along the list, this same walk delivers it too; one nearer the
// front waits for the next timer.
void ChainedRequestManager::sendCompletedChainedRequestEvents() {
    setBusy(true);
    ++m_nIsIteratingOnCRs;
    std::vector<const ChainedRequest*> finished;
    for (size_t i = 0; i < m_ChainedRequests.size(); ++i) {
        const std::shared_ptr<ChainedRequest> chain = m_ChainedRequests[i];
        if (!chain->isComplete()) continue;
        const int32_t requestId = chain->getOriginalRequestId();
        if (m_CancelledChainedRequests.erase(requestId) != 0) {
            // Suppressed, but the id is still given back, so it does not stay taken for ever.
            chain->finishChainedRequest(*this);
        } else {
            chain->sendCompleteEvent(*this);
        }
        removeAllChildRequestMappingsWithParentId(requestId);
        finished.push_back(chain.get());
    }
    --m_nIsIteratingOnCRs;
    // Must come before the timer check below, or the chains just delivered would still count as
    // complete and arm the timer for nothing.
    std::erase_if(m_ChainedRequests, [&](const auto& chain) {
        return std::find(finished.begin(), finished.end(), chain.get()) != finished.end();
    });
    checkNewCRsToAdd();
    checkDelayTimerCreation();
    setBusy(false);
}

void ChainedRequestManager::checkNewCRsToAdd() {
    // A nested walk ends with the counter still above zero, so the additions stay aside until the
    // outermost walk is done.
    if (m_nIsIteratingOnCRs > 0) return;
    for (auto& chain : m_ChainedRequestsWaitingToAdd) m_ChainedRequests.push_back(std::move(chain));
    // The moves above leave null pointers behind, and the searches through this list do not test
    // for null.
    m_ChainedRequestsWaitingToAdd.clear();
}

}  // namespace QZ::Social
