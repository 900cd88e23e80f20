/*
 * Applies an exchange to the team first, then queues a record of it and tries to post the queue.
 * Only one post may be out: SendQueued raises mbOut, later changes wait in mEntries, and Answered
 * lowers the flag and sends them.
 */
#include "game/SubstitutionQueue.h"

#include "game/GameData.h"
#include "game/GameRequests.h"
#include "game/MyTeamRecord.h"
#include "game/RequestBody.h"

void SubstitutionQueue::AddSubstitution(const char* firstId, const char* secondId, int32_t reserveIndex) {
    PlayerRecord* first = firstId ? mTeam.FindPlayerById(firstId) : nullptr;
    PlayerRecord* second = secondId ? mTeam.FindPlayerById(secondId) : nullptr;
    // Reporting a change the team refused would leave the server's line-up other than ours.
    if (!mTeam.ExchangePlayers(first, second, reserveIndex)) return;
    // Building the entry before ExchangePlayers would record the old slots.
    auto entry = std::make_unique<SubstitutionEntry>();
    if (second) {
        entry->mbHasIncoming = true;
        entry->mIncomingId = second->GetId();
        entry->mIncomingSlot = second->GetSlot();
    }
    if (first) {
        entry->mbHasOutgoing = true;
        entry->mOutgoingId = first->GetId();
        entry->mOutgoingSlot = first->GetSlot();
    }
    mEntries.push_back(std::move(entry));
    SendQueued();
}

void SubstitutionQueue::SendQueued() {
    if (mEntries.empty() || mbOut) return;
    char* body = RequestBody::WriteSubstitution(*this);
    mbOut = GameRequests::SendSubstitution(mTeam.GetTeamId(), body) != nullptr;
    if (GameData* data = GameData::GetInstance()) data->bestTeamNation = 0;
}

void SubstitutionQueue::Answered(bool sendNext) {
    // SendQueued returns at once while mbOut is set, so the flag has to fall first.
    mbOut = false;
    if (sendNext) SendQueued();
}

std::unique_ptr<SubstitutionEntry> SubstitutionQueue::PopFront() {
    if (mEntries.empty()) return nullptr;
    // The move hands ownership to the caller; pop_front then destroys only an empty pointer.
    std::unique_ptr<SubstitutionEntry> entry = std::move(mEntries.front());
    mEntries.pop_front();
    return entry;
}
