#pragma once
// The waiting side of the game's HTTP manager: one queue per priority level, the servers held back
// while the game logs in again, and the number of requests of each type in flight. A request is
// eligible to start when its server is not held back (or it may bypass that) and, when it needs the
// session, the user is logged in; requests held back keep their place and do not block the others.

#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "net/game/HttpRequest.h"

class HttpRequestQueues {
public:
    static constexpr int32_t kLevels = 3;  // 0 downloads, 1 game requests, 2 the most urgent

    HttpRequestQueues() = default;
    HttpRequestQueues(const HttpRequestQueues&) = delete;
    HttpRequestQueues& operator=(const HttpRequestQueues&) = delete;

    // At the back, or the front, of the request's level queue.
    void Append(HttpRequest* request);
    void PushFront(HttpRequest* request);
    // Removes and returns the first eligible request of the level, or null.
    HttpRequest* TakeNext(int32_t level);
    // Every queued request, highest level first, front to back; the queues are left empty.
    std::deque<HttpRequest*> TakeAll();

    // Requests in flight, counted per request type.
    void AddInFlight(int32_t type) { ++mInFlight[type]; }
    void RemoveInFlight(int32_t type);
    void ClearInFlight() { mInFlight.clear(); }
    // True when a request of the type is in flight, or queued on the level.
    bool IsPending(int32_t type, int32_t level) const;

    // 1 when the base is now held back (also for null), 0 when it already was.
    int32_t Suspend(const char* base);
    // True when the base was held back and no longer is.
    bool Resume(const char* base);
    bool IsSuspended(const char* base) const;

private:
    bool IsEligible(const HttpRequest& request) const;

    std::deque<HttpRequest*> mQueues[kLevels];
    std::unordered_map<int32_t, int32_t> mInFlight;
    std::unordered_set<std::string> mSuspended;
};
