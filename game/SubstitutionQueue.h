#pragma once
// Substitutions and reserve changes are made on the user's team at once and then reported to the
// game server. The queue, owned by the user's team, holds the changes not yet sent and sends them
// together as one request (14); writing the request empties it. One request is out at a time, so
// that the server hears the changes in the order they were made: the end of 14 sends whatever the
// queue holds by then.

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

class MyTeamRecord;

// One exchange as the server hears it: the incoming (second) player is written as "player1id",
// the outgoing (first) as "player2id", each with his slot after the exchange, or -1 without him.
// The ids are copies, so an entry never names a player who has left the team since.
struct SubstitutionEntry {
    bool mbHasIncoming = false;
    std::string mIncomingId;
    int32_t mIncomingSlot = -1;
    bool mbHasOutgoing = false;
    std::string mOutgoingId;
    int32_t mOutgoingSlot = -1;
};

class SubstitutionQueue {
public:
    explicit SubstitutionQueue(MyTeamRecord& team) : mTeam(team) {}
    virtual ~SubstitutionQueue() = default;
    SubstitutionQueue(const SubstitutionQueue&) = delete;
    SubstitutionQueue& operator=(const SubstitutionQueue&) = delete;

    // Exchanges the players named by the id texts (null or unknown: none) on the team, with
    // reserveIndex -1 for a substitution or the reserve slot 0-6, and queues the change; the queue
    // is sent when it was empty. A change the team refuses is neither made nor queued.
    void AddSubstitution(const char* firstId, const char* secondId, int32_t reserveIndex);
    // Posts every queued change (request 14) and resets the best-team nation filter; nothing when
    // the queue is empty or its post is out.
    void SendQueued();
    // The post out has ended, answered or not: what was queued meanwhile goes, unless `sendNext` is
    // false (its session ended).
    void Answered(bool sendNext = true);
    bool IsOut() const { return mbOut; }

    MyTeamRecord& GetTeam() const { return mTeam; }
    bool IsEmpty() const { return mEntries.empty(); }
    size_t GetCount() const { return mEntries.size(); }
    // The oldest entry, taken out of the queue; null when empty.
    std::unique_ptr<SubstitutionEntry> PopFront();

private:
    MyTeamRecord& mTeam;
    bool mbOut = false;
    std::deque<std::unique_ptr<SubstitutionEntry>> mEntries;
};
