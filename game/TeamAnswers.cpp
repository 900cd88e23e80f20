// Teams, players and tactic cards in the one shape the server sends them everywhere, and the
// rating update after line-up changes (14, 18).

#include <cstring>
#include <memory>

#include "game/GameConstants.h"
#include "game/GameData.h"
#include "game/GameSession.h"
#include "game/GameText.h"
#include "game/ResponseParser.h"

namespace ResponseParser {
namespace {

using JsonTree::Node;
using JsonTree::Value;

// The position-dependent attributes: each is kept only for the kinds whose key attribute it is.
struct KindAttribute {
    JsonTree::Key mKey;
    int32_t mIndex;
    // Asked with the player's kind; false means the value is read from the answer but not stored.
    bool (*mKeeps)(int32_t kind);
};
constexpr KindAttribute kKindAttributes[] = {
    {"sh", kAttrShooting, [](int32_t kind) { return kind == kMidfielder || kind == kStriker; }},
    {"df", kAttrDefending, [](int32_t kind) { return kind == kDefender; }},
    {"gk", kAttrGoalkeeping, [](int32_t kind) { return kind == kGoalkeeper; }},
};

// False makes ReadPlayer reject the whole player. With four items the first three are read, then i
// == 3 ends the loop with false; an unreadable second or third item fails the player too, although
// it would not be worn.
bool ReadPlayerEquipment(const JsonTree::Array* array, PlayerRecord* player) {
    // At most three items; only the first is worn, the others are read and let go.
    const std::vector<const Node*> elements = Objects(array);
    for (size_t i = 0; i < elements.size(); ++i) {
        if (i == 3) return false;
        auto item = std::make_shared<EquipmentRecord>();
        if (!ReadEquipment(elements[i], item.get())) return false;
        if (i == 0) player->SetEquipment(std::move(item), 0, true);
    }
    return true;
}

}  // namespace

// Fills the record field by field as the answer is read, so a false result leaves it partly
// written. Callers should drop such a record, as ReadPlayers does.
bool ReadPlayer(const JsonTree::Node* node, PlayerRecord* player) {
    if (!node || !player) return false;
    Reader fields(node);
    // One buffer serves all the texts, so each has to reach the player before the next read
    // overwrites it.
    char text[48];
    if (!fields.Text("tpi", text, true)) return false;
    player->SetId(text);
    bool boosted = false;
    if (!fields.Truth("boo", boosted, true)) return false;
    player->SetBoosted(boosted);
    if (boosted) {
        // Without the game constants the player keeps his boosted flag but gets no boost value.
        if (const GameConstants* constants = GameConstants::GetInstance()) player->SetBoost(constants->GetBoostPlayer(), kAttrRating);
    }
    int32_t value = 0;
    if (!fields.Int("pid", value, true)) return false;
    player->SetNumericId(value);
    if (!fields.Text("fn", text, true)) return false;
    player->SetFirstName(text);
    if (!fields.Text("sn", text, true)) return false;
    player->SetSurname(text);
    if (!fields.Text("cn", text, true)) return false;
    player->SetCommonName(text);
    if (!fields.Text("pic", text, true)) return false;
    player->SetPicture(text);
    if (!fields.Int("pv", player->mPictureVersion, true)) return false;
    if (!fields.Text("pp", text, true)) return false;
    player->SetPosition(text);
    if (!fields.Int("pf", value, true)) return false;
    player->SetSlot(value);
    if (!fields.Int("rt", value, true)) return false;
    player->SetRating(value);
    if (!fields.Int("rr", value, true)) return false;
    player->SetRr(value);
    static constexpr struct {
        JsonTree::Key mKey;
        int32_t mIndex;
    } kPlainAttributes[] = {
        {"ps", kAttrPassing}, {"sp", kAttrPace}, {"st", kAttrStamina}};
    for (const auto& [key, index] : kPlainAttributes) {
        if (!fields.Int(key, value, true)) return false;
        player->SetAttribute(value, index);
    }
    // The filter asks the player for his kind, so this loop has to stay after SetPosition. A
    // striker's "sh" is stored, while his "df" and "gk" are read and dropped; a failed read of a
    // dropped one still rejects him.
    for (const KindAttribute& attribute : kKindAttributes) {
        if (!fields.Int(attribute.mKey, value, true)) return false;
        if (attribute.mKeeps(player->GetKind())) player->SetAttribute(value, attribute.mIndex);
    }
    if (!fields.Int("spr", value, true)) return false;
    player->SetSalePrice(value);
    if (!fields.Int("br", value, true)) return false;
    player->SetBaseRating(value);
    // "br" is both the base rating and the first value of kAttrRating, which ParseRatings later
    // overwrites; the base rating, used for sorting, is not touched by that update.
    player->SetAttribute(value, kAttrRating);

    Reader nation(fields.Child("nt"));
    // A nation without "nm" or "id" does not fail the player and the setter is just not called,
    // whereas a failed read of "pic" or "pv" rejects him. The club and league names below are
    // treated the same way.
    if (nation.Has("nm")) {
        nation.Text("nm", text);
        player->SetNationName(text);
    }
    if (!nation.Text("pic", text, true)) return false;
    player->SetFlagPicture(text);
    if (nation.Has("id")) {
        nation.Text("id", text);
        player->SetNationId(GameText::ToInt32(text));
    }
    if (!nation.Int("pv", player->mNationPictureVersion, true)) return false;

    Reader club(fields.Child("tml"));
    if (club.Has("tnm")) {
        club.Text("tnm", text);
        player->SetClubName(text);
    }
    if (!club.Text("lg", text, true)) return false;
    player->SetLeagueLogo(text);
    if (!club.Int("lgv", player->mLeagueLogoVersion, true)) return false;

    if (!fields.Text("lid", text, true)) return false;
    player->SetLeagueId(text);
    if (fields.Has("lname")) {
        fields.Text("lname", text);
        player->SetLeagueName(text);
    }
    if (!ReadPlayerEquipment(fields.Array("eq"), player)) return false;
    // The results of these last three reads are ignored, so none of them can reject a player who
    // has come this far.
    fields.Truth("bch", player->mbBch);
    fields.Truth("hch", player->mbHch);
    fields.Int32("lch", player->mLch);
    return true;
}

// The team must not be null. Ownership of the players passes to it in one AddPlayers call, in the
// order of the answer, so of two players with one numeric id the later wins.
void ReadPlayers(const JsonTree::Array* array, TeamRecord* team) {
    // Reading a player does not look at the team, so the players go in together.
    std::vector<std::unique_ptr<PlayerRecord>> players;
    players.reserve(JsonTree::Array::GetCount(array));
    for (const Node* element : Objects(array)) {
        auto player = std::make_unique<PlayerRecord>();
        // A player who cannot be read is destroyed at the end of this pass, and the others are
        // still added.
        if (ReadPlayer(element, player.get())) players.push_back(std::move(player));
    }
    team->AddPlayers(std::move(players), false);
}

// A null node counts as success and leaves the card as it was, so true alone does not prove that a
// card was read. Pass null as assignedInventoryId to read a card without touching the user's
// assignment.
bool ReadTacticCard(const JsonTree::Node* node, TacticCard* card, const char* assignedInventoryId) {
    if (!node) return true;
    if (!card) return false;
    Reader fields(node);
    // As large as the card's mText, the longest of its texts.
    char text[512];
    if (!fields.Text("tcid", text, true)) return false;
    card->SetId(text);
    if (!fields.Int("otx", card->mOtx, true)) return false;
    if (fields.Has("invid")) {
        fields.Text("invid", text);
        card->SetInventoryId(text);
        // An empty assigned id selects nothing, not a card without inventory id.
        GameData* data = GameData::GetInstance();
        // SetTactic keeps the bare pointer and owns nothing, so the caller has to keep a matching
        // card alive and in place for as long as it is assigned.
        if (assignedInventoryId && *assignedInventoryId && strcmp(card->GetInventoryId(), assignedInventoryId) == 0 &&
            data && data->GetMyTeam())
            data->GetMyTeam()->SetTactic(card);
    }
    if (!fields.Text("nm", text, true)) return false;
    card->SetName(text);
    if (!fields.Text("tx", text, true)) return false;
    card->SetText(text);
    if (!fields.Int("ch", card->mCh, true)) return false;
    if (!fields.Text("pic", text, true)) return false;
    card->SetPicture(text);
    if (!fields.Int("pv", card->mPictureVersion, true) || !fields.Int("q", card->mQuantity, true) ||
        !fields.Int("type", card->mType, true) || !fields.Int("lv", card->mLevel, true) ||
        !fields.Int("aby", card->mAby, true) || !fields.Truth("abys", card->mbAbys, true))
        return false;
    if (!fields.Text("sch", text, true)) return false;
    card->SetSchemePicture(text);
    return fields.Int("schv", card->mSchemeVersion, true) && fields.Truth("off", card->mbOff, true) &&
           fields.Int("rsw", card->mSalePrice, true);
}

// Reads in a fixed order: talent, formation, players, then the card. Each value is stored at once,
// so a false result can leave the earlier ones changed. Unreadable players or an unreadable card
// do not make the result false.
bool ParseTeam(const JsonTree::Node* root, TeamRecord* team) {
    if (!root || !team) return false;
    // Runs before the answer is examined, so the old pitch players are gone even when the response
    // node is missing. Players outside slots 1-11 stay in the map unless a new one has their
    // numeric id.
    if (!team->GetPlayers().empty()) team->DeletePitchPlayers();
    const Node* node = Node::GetChild(root, "ServerResponse/TeamResponse");
    if (!node) return false;
    Reader fields(node);
    int32_t talent = 0;
    if (!fields.Int32("tl", talent, true)) return false;
    team->SetTalent(talent);
    Reader formation(fields.Child("tf"));
    char type[16];
    // A formation text without exactly three digits ends the parse here, before any player is
    // added.
    if (!formation.Text("type", type, true) || !team->SetFormation(type)) return false;
    ReadPlayers(fields.Array("pls"), team);
    const JsonTree::Array* cards = fields.Array("tcs");
    // Only the first card is used. The team takes ownership of it, and the null id keeps
    // ReadTacticCard from assigning it to the user's team. If it cannot be read, the team keeps
    // the own card it had.
    if (const Node* first = JsonTree::Array::GetNode(cards, 0)) {
        auto card = std::make_unique<TacticCard>();
        if (ReadTacticCard(first, card.get(), nullptr)) team->SetOwnTactic(std::move(card));
    }
    return true;
}

bool ParseRatings(const JsonTree::Node* root) {
    GameData* data = GameData::GetInstance();
    MyTeamRecord* team = data ? data->GetMyTeam() : nullptr;
    const Node* response = Node::GetChild(root, "ServerResponse");
    if (!team || !response) return false;
    Reader fields(response);
    int32_t rating = 0;
    if (!fields.Int("teamRating", rating, true)) return false;
    // The server's figure does not include the staff bonus, which is added here: 80 with a staff
    // rating of 5 is stored as 85.
    team->SetRating(GameText::AddSaturated(rating, team->mStaffRating));
    // Reads the total back from the team, so it has to follow SetRating.
    if (GameSession* session = GameSession::Peek()) session->ApplyRatingPrompt(team->GetRating());
    for (const Node* element : Objects(fields.Array("playersRating"))) {
        Reader player(element);
        char id[48];
        // A bad element stops the update with false, but the team rating and the players before it
        // keep their new values.
        if (!player.Text("id", id, true) || !player.Int("rating", rating, true)) return false;
        // Ids that the team does not hold are skipped without failing the answer.
        if (PlayerRecord* found = team->FindPlayerById(id)) found->SetAttribute(rating, kAttrRating);
    }
    return true;
}

}  // namespace ResponseParser
