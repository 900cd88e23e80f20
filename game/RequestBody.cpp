/*
 * Streams each request body straight into a JSON writer, with no tree built first. Each builder
 * creates a Body, which opens the root object, writes its members in order and returns what Finish
 * takes from the sink, so Finish comes last and once. Missing game data leaves a list shorter or
 * empty, and the body is still completed. Building can have side effects: a purchase body also
 * sends a tracking event, and a substitution body empties its queue.
 */
#include "game/RequestBody.h"

#include <cstdio>

#include "core/json/JsonWriter.h"
#include "game/GameData.h"
#include "game/IAppGlue.h"
#include "game/MyTeamRecord.h"
#include "game/PlayerRecord.h"
#include "game/SubstitutionQueue.h"
#include "net/game/JsonStringSink.h"

namespace RequestBody {
namespace {

constexpr int kEventPurchase = 40030;
constexpr int kKeySellId = 2;
constexpr int kKeyLevel = 21;

// A writer over its own sink, compact or indented.
class Body {
public:
    explicit Body(bool indented) {
        mWriter.SetSink(&mSink);
        mWriter.SetFormatOption(QZ::Json::WriterFormat::kIndent, indented ? 4 : 0);
        mWriter.SetFormatOption(QZ::Json::WriterFormat::kLineEnd, indented ? '\n' : 0);
        mWriter.BeginDocument();
        mWriter.BeginObject();
    }
    QZ::Json::JsonWriter& operator*() { return mWriter; }
    QZ::Json::JsonWriter* operator->() { return &mWriter; }
    // Null text is written as "", so the member is present either way: a null receipt gives
    // "receipt": "".
    void Member(const char* name, const char* text) {
        mWriter.WriteName(name);
        mWriter.WriteString(text ? text : "");
    }
    void Member(const char* name, int64_t value) {
        mWriter.WriteName(name);
        mWriter.WriteInteger(value);
    }
    char* Finish() {
        mWriter.EndObject();
        mWriter.EndDocument();
        return mSink.TakeText();
    }

private:
    // Declared before the writer, which holds a pointer to it: the sink is built first and
    // destroyed last.
    JsonStringSink mSink;
    QZ::Json::JsonWriter mWriter;
};

void WriteEquipmentElement(Body& body, const char* playerId, const char* inventoryId, int64_t equipmentId) {
    body->BeginObject();
    body.Member("plid", playerId);
    body.Member("invid", inventoryId);
    body.Member("eqid", equipmentId);
    body->EndObject();
}

// "formation" and "mentality" of the team.
void WriteTeamTactics(Body& body, const MyTeamRecord& team) {
    // A team without a formation still sends the member, as empty text.
    body.Member("formation", team.GetFormation() ? team.GetFormation()->GetName() : "");
    body->WriteName("mentality");
    body->BeginObject();
    body.Member("id", team.mMentalityId);
    body.Member("percent", team.mMentalityPercent);
    body->EndObject();
}

}  // namespace

char* WriteEquipment(const char* teamId, const std::vector<PlayerRecord*>& changedPlayers) {
    const GameData* data = GameData::GetInstance();
    const EquipmentEditor* editor = data ? data->GetEquipmentEditor() : nullptr;
    Body body(false);
    body.Member("tid", teamId);
    body->WriteName("eqlst");
    body->BeginArray();
    for (const PlayerRecord* player : changedPlayers) {
        if (!player) continue;
        if (editor) {
            // The old item's removal goes before the new item. A player who swapped gives two
            // elements, "-1" with 0 and then the worn item; one left bare gives only the first,
            // one newly equipped only the second. Without an editor no removals are written.
            const auto before = editor->GetSnapshot().find(player->GetId());
            if (before != editor->GetSnapshot().end() && before->second)
                WriteEquipmentElement(body, player->GetId(), "-1", 0);
        }
        if (const EquipmentRecord* now = player->GetEquipment())
            WriteEquipmentElement(body, player->GetId(), now->GetInventoryId(), now->mId);
    }
    body->EndArray();
    return body.Finish();
}

char* WriteLatticeIds() {
    const GameData* data = GameData::GetInstance();
    const FriendsLeague* league = data ? data->GetFriendsLeague() : nullptr;
    Body body(false);
    body->WriteName("latticeids");
    body->BeginArray();
    if (league) {
        for (const auto& [socialId, record] : league->GetFriends()) body->WriteString(record->GetSocialId());
    }
    body->EndArray();
    return body.Finish();
}

char* WritePurchase(const Purchase& purchase) {
    // Room for any 32-bit level: "-2147483648" takes 11 characters and the terminator.
    char level[16];
    snprintf(level, sizeof level, "%d", int(GameData::GetUserLevel()));
    // Sent whenever a body is built, before any server answer, so building the same purchase twice
    // tracks it twice.
    GetAppGlue().AppTrackEvent(kEventPurchase, kKeySellId, purchase.mpSellId ? purchase.mpSellId : "", kKeyLevel, level);
    Body body(false);
    body.Member("transactionID", purchase.mpTransactionId);
    body.Member("sellid", purchase.mpSellId);
    body.Member("receipt", purchase.mpReceipt);
    return body.Finish();
}

char* WriteTactics(const MyTeamRecord& team) {
    Body body(true);
    WriteTeamTactics(body, team);
    return body.Finish();
}

char* WriteSubstitution(SubstitutionQueue& queue) {
    Body body(true);
    body->WriteName("substitution");
    body->BeginArray();
    // A null entry ends the loop. Each popped entry is owned here and freed after its turn, once
    // its texts are written.
    while (std::unique_ptr<SubstitutionEntry> entry = queue.PopFront()) {
        body->BeginObject();
        // The flags decide only whether an id appears; both positions are always written.
        if (entry->mbHasIncoming) body.Member("player1id", entry->mIncomingId.c_str());
        body.Member("position1", entry->mIncomingSlot);
        if (entry->mbHasOutgoing) body.Member("player2id", entry->mOutgoingId.c_str());
        body.Member("position2", entry->mOutgoingSlot);
        body->EndObject();
    }
    body->EndArray();
    // Read after the drain, so these are the team's tactics at building time, not when an entry
    // was queued.
    WriteTeamTactics(body, queue.GetTeam());
    return body.Finish();
}

}  // namespace RequestBody
