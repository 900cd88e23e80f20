/*
 * Keeps bare request pointers in one deque per level and never deletes a request. Eligibility is
 * judged at the moment of taking, so a login or a resumed server takes effect at the next
 * TakeNext. The in-flight counts are separate: moving requests in or out of the queues leaves them
 * alone, and the caller must keep them in step.
 */
#include "net/game/HttpRequestQueues.h"

#include "net/game/GameServices.h"

void HttpRequestQueues::Append(HttpRequest* request) { mQueues[request->GetLevel()].push_back(request); }

void HttpRequestQueues::PushFront(HttpRequest* request) { mQueues[request->GetLevel()].push_front(request); }

// Bypassing lifts only the server hold; a request that needs the session still waits for the
// login.
bool HttpRequestQueues::IsEligible(const HttpRequest& request) const {
    if (!request.GetBypassSuspend() && IsSuspended(request.GetServer())) return false;
    return !request.GetNeedsSession() || GameServices::IsLoggedIn();
}

// With A held back and B eligible behind it, B is returned and A stays at the front.
HttpRequest* HttpRequestQueues::TakeNext(int32_t level) {
    std::deque<HttpRequest*>& queue = mQueues[level];
    for (auto it = queue.begin(); it != queue.end(); ++it) {
        if (!IsEligible(**it)) continue;
        HttpRequest* request = *it;
        queue.erase(it);
        return request;
    }
    return nullptr;
}

std::deque<HttpRequest*> HttpRequestQueues::TakeAll() {
    std::deque<HttpRequest*> all;
    for (int32_t level = kLevels - 1; level >= 0; --level) {
        all.insert(all.end(), mQueues[level].begin(), mQueues[level].end());
        mQueues[level].clear();
    }
    return all;
}

// A count that reaches 0 is erased because IsPending tests only whether the type has an entry.
void HttpRequestQueues::RemoveInFlight(int32_t type) {
    const auto it = mInFlight.find(type);
    if (it != mInFlight.end() && --it->second <= 0) mInFlight.erase(it);
}

bool HttpRequestQueues::IsPending(int32_t type, int32_t level) const {
    if (mInFlight.count(type)) return true;
    if (level < 0 || level >= kLevels) return false;
    for (const HttpRequest* request : mQueues[level])
        if (request->GetType() == type) return true;
    return false;
}

// Holds do not nest: one Resume ends the hold after any number of Suspend calls. Bases match by
// their exact text.
int32_t HttpRequestQueues::Suspend(const char* base) {
    if (!base) return 1;
    return mSuspended.insert(base).second ? 1 : 0;
}

bool HttpRequestQueues::Resume(const char* base) { return base && mSuspended.erase(base) > 0; }

bool HttpRequestQueues::IsSuspended(const char* base) const { return base && mSuspended.count(base) > 0; }
