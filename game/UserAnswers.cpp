// The answers that establish and refresh the signed-in user: login (16, 60), the user record,
// the new user and best team (13, 70), the redirect, the daily flag, the purchase record (62) and
// the countries (71).

#include <cstring>
#include <memory>

#include "game/GameConstants.h"
#include "game/GameData.h"
#include "game/GameRequests.h"
#include "game/GameText.h"
#include "game/IAppGlue.h"
#include "game/IGameUi.h"
#include "game/PopupList.h"
#include "game/ResponseParser.h"
#include "game/TrainingData.h"
#include "net/game/ServerRequestManager.h"

namespace ResponseParser {
namespace {

using JsonTree::Node;
using JsonTree::Value;

// Creates the game state on first use, so a login answer can be the first thing to arrive.
// ParseUser and ParseNewUser do not create it and fail when there is none.
GameData& EnsureGameData() {
    if (!GameData::GetInstance()) GameData::SetInstance(new GameData());
    return *GameData::GetInstance();
}

// "training", "staff", "popups" and (unless skipped) "pm" of a login answer.
bool ReadLoginExtras(GameData& data, const Node* root, const Node* user, bool skipServerMessages) {
    // A missing block is passed over, but a block that is present without its required fields
    // fails the whole login answer.
    if (const Node* training = Node::GetChild(user, "training")) {
        Reader fields(training);
        int32_t status = 0;
        if (!fields.Int("status", status, true)) return false;
        // 5 is TrainingData::kClaimed. Points and id are required only in that case, and go to the
        // last-training fields of the game state, not to its TrainingData.
        if (status == 5) {
            if (!fields.Int("trainingPoints", data.lastTrainingValue, true)) return false;
            if (!fields.Int("activeTrainingID", data.lastTrainingId, true)) return false;
        }
    }
    if (const Node* staff = Node::GetChild(user, "staff")) {
        int32_t state = 0;
        if (!Reader(staff).Int("state", state, true)) return false;
        // The flag is only raised here; any other state leaves it as it was.
        if (state == 2) data.staffReady = true;
    }
    if (const JsonTree::Array* popups = Node::GetArray(user, "popups")) {
        // The list is filled aside and handed over after the last element, so a bad element leaves
        // the popup list already held in place.
        auto list = std::make_unique<PopupList>();
        for (const Node* element : Objects(popups)) {
            Reader fields(element);
            int32_t ids = 0, idp = 0, pno = 0, ptype = 0;
            fields.Int("ids", ids, true);
            fields.Int("idp", idp, true);
            fields.Int("pno", pno, true);
            fields.Int("ptype", ptype, true);
            // The four reads are not checked one by one; Ok() reports a failure in any of them.
            if (!fields.Ok()) return false;
            auto entry = std::make_unique<PopupRecord>();
            entry->SetScreenId(ids);
            entry->SetPopupId(idp);
            entry->SetPopupNumber(pno);
            entry->SetPType(ptype);
            list->Add(std::move(entry));
        }
        data.SetPopupList(std::move(list));
    }
    if (skipServerMessages) return true;
    for (const Node* element : Objects(Node::GetArray(root, "ServerResponse/pm"))) {
        Reader fields(element);
        auto message = std::make_unique<ServerMessage>();
        char id[45];
        char text[512];
        if (!fields.Text("id", id, true) || !fields.Text("message", text, true)) return false;
        message->SetId(id);
        message->SetMessage(text);
        bool flag = false;
        // Both flags are optional: a message without "update" or "end" keeps its own default.
        // Unlike the popups, each message is added as soon as it is read, so those before a bad
        // one remain.
        if (fields.Truth("update", flag)) message->SetUpdate(flag);
        if (fields.Truth("end", flag)) message->SetEnd(flag);
        data.AddServerMessage(std::move(message));
    }
    return true;
}

// One element of "changedFriends": the friend's team and away leg; unknown friends are skipped.
bool ReadChangedFriend(FriendsLeague& league, const Node* element) {
    Reader fields(element);
    char socialId[32];
    if (!fields.Text("fsin", socialId, true)) return false;
    FriendRecord* record = league.FindFriend(socialId);
    // Not knowing the friend counts as success, so ParseUser goes on with the rest of the list.
    // Only a missing "fsin" stops it.
    if (!record) return true;
    if (TeamRecord* team = record->GetTeam()) {
        int32_t value = 0;
        // Talent and rating are both optional, and a missing one leaves the team's present value.
        if (fields.Int("tlvl", value)) team->SetTalent(value);
        if (fields.Int("trt", value)) team->SetRating(value);
    }
    // The away goals are written only when both legs already exist. Goals missing from "am" are
    // passed as -1, and the status is worked out again even when "am" is absent, since it is
    // refreshed outside that block.
    if (record->GetHomeResult() && record->GetAwayResult()) {
        if (const Node* away = fields.Child("am")) {
            Reader leg(away);
            int16_t received = -1;
            int16_t scored = -1;
            leg.Int("gr", received);
            leg.Int("gs", scored);
            record->GetAwayResult()->SetGoals(scored, received);
        }
        record->UpdateStatus();
    }
    return true;
}

}  // namespace

bool ParseAuth(const JsonTree::Node* root, bool skipServerMessages) {
    GameData& data = EnsureGameData();
    const Node* auth = Node::GetChild(root, "ServerResponse/AuthResponse");
    if (!auth) return false;
    Reader identity(auth);
    char userId[48];
    if (!identity.Text("tq_uid", userId, true)) return false;
    const Value* key = Node::GetValue(auth, "tq_session_key");
    if (!key) return false;
    const Node* user = Node::GetChild(root, "ServerResponse/UserResponse");
    if (!user) return false;
    // The result is kept, not acted on at once, so the login extras are read even when the user
    // record fails. ParseUser also has to come first because it creates the friends league. If
    // either one fails, the user id, session key and logged-in flag stay as they were.
    const bool read = ParseUser(user);
    if (!ReadLoginExtras(data, root, user, skipServerMessages) || !read) return false;
    // The session is taken only from a login answer read whole. The key is never logged.
    data.SetUserId(userId);
    const char* keyText = Value::GetString(key);
    data.SetSessionKey(keyText ? keyText : "");
    data.SetLoggedIn(true);
    return true;
}

// Values go straight into the game state as they are read, so when a required field is missing,
// the ones before it are already updated. The order of the reads therefore decides what a failed
// answer has changed. Both the login and the HUD update come through here.
bool ParseUser(const JsonTree::Node* user) {
    GameData* data = GameData::GetInstance();
    if (!user || !data) return false;
    Reader fields(user);
    if (!fields.Int("latticeid", data->latticeId, true) || !fields.Int("matchcredits", data->matchCredits, true) ||
        !fields.Int("coins", data->coins, true) || !fields.Int("premiumcoins", data->premiumCoins, true) ||
        !fields.Int("experience", data->experience, true) || !fields.Int("maxexperience", data->maxExperience, true) ||
        !fields.Int("previousexperience", data->previousExperience, true) || !fields.Int("level", data->level, true))
        return false;
    int16_t pool = 0;
    if (!fields.Int("trainingpoints", pool, true)) return false;
    // "trainingpoints" fills the training pool; the points of a training are a separate field of
    // TrainingData.
    data->GetTraining()->SetTrainingPool(pool);
    if (!fields.Int("matchCreditsAward", data->matchCreditsAward, true)) return false;
    // The wait is read as 64-bit seconds and turned into milliseconds by SecondsToMs: 90 seconds
    // become 90000.
    int64_t seconds = 0;
    if (!fields.Int64("nextTimeMatchCreditAward", seconds, true)) return false;
    data->msToNextCredit = SecondsToMs(seconds);
    if (!fields.Int("staffRattingGames", data->staffRatingGames, true)) return false;
    MyTeamRecord* team = data->GetMyTeam();
    int32_t value = 0;
    if (!fields.Int("rating", value, true)) return false;
    // A negative rating is required to be present like any other but is not stored, so the team
    // keeps its old one. Without a team the value is read and dropped.
    if (value >= 0 && team) team->SetRating(value);
    if (fields.Int("staffRating", value) && team) team->mStaffRating = value;
    if (!fields.Int("reset", value, true)) return false;
    // The league is created with the first user record, so that the reset time has a place and the
    // changed friends can be looked up. Later records update the same league and keep its friends.
    if (!data->GetFriendsLeague()) data->SetFriendsLeague(std::make_unique<FriendsLeague>());
    FriendsLeague& league = *data->GetFriendsLeague();
    league.SetSecondsToReset(value);
    fields.Int("lstr", data->collectedLosingStreakRewards);
    const JsonTree::Array* changed = fields.Array("changedFriends");
    // No "changedFriends" is a normal answer and ends here without the refresh call.
    if (!changed) return true;
    for (const Node* element : Objects(changed)) {
        if (!ReadChangedFriend(league, element)) return false;
    }
    // Called once after the whole list, not per friend, and not reached when an element fails.
    GameUiCall("OnPYFForceRefresh");
    return true;
}

bool ParseHudUpdate(const JsonTree::Node* root) {
    const Node* user = Node::GetChild(root, "ServerResponse/UserResponse");
    // The answer may spell the node with a small first letter; that form is tried only when the
    // other is absent.
    if (!user) user = Node::GetChild(root, "ServerResponse/userResponse");
    return user && ParseUser(user);
}

bool ParseNewUser(const JsonTree::Node* root, MyTeamRecord* team) {
    GameData* data = GameData::GetInstance();
    const Node* response = Node::GetChild(root, "ServerResponse");
    if (!data || !team || !response) return false;
    if (!Reader(response).Truth("newUser", data->newUser, true)) return false;
    // The second copy is taken right after the read, so both flags agree at this point.
    data->newUserKept = data->newUser;
    const Node* node = Node::GetChild(response, "TeamResponse");
    if (!node) return false;
    Reader fields(node);
    char text[48];
    // The one buffer serves both ids, so each is handed on before the next read overwrites it.
    if (!fields.Text("uid", text, true)) return false;
    data->SetUserId(text);
    if (!fields.Text("tid", text, true)) return false;
    team->SetTeamId(text);
    char name[40];
    if (!fields.Text("nm", name, true)) return false;
    team->SetName(name);
    int32_t value = 0;
    if (!fields.Int("rt", value, true)) return false;
    team->SetRating(value);
    if (!fields.Int("srt", team->mStaffRating, true)) return false;
    if (!fields.Int("tl", value, true)) return false;
    team->SetTalent(value);
    if (!fields.Int("st", team->mAttackRating, true) || !fields.Int("md", team->mMidfieldRating, true) ||
        !fields.Int("df", team->mDefenceRating, true))
        return false;
    char picture[32];
    if (!fields.Text("pic", picture, true) || !fields.Int("pv", value, true)) return false;
    team->SetPicture(0, picture);
    team->SetPictureVersion(0, value);
    ReadCrestLayers(fields, team);
    Reader mentality(fields.Child("tm"));
    if (!mentality.Int("id", team->mMentalityId, true) || !mentality.Int("per", team->mMentalityPercent, true))
        return false;
    Reader formation(fields.Child("tf"));
    char type[16];
    // SetFormation rejects a type it cannot use. It has to succeed before GetFormation() is
    // dereferenced for the unlock level below.
    if (!formation.Text("type", type, true) || !team->SetFormation(type)) return false;
    if (!formation.Int("alv", value, true)) return false;
    team->GetFormation()->SetUnlockLevel(value);
    // Formation and players come first because talent, bench order and out-of-position flags are
    // worked out from the filled team. A new step that changes players belongs before these three
    // updates.
    ReadPlayers(fields.Array("pls"), team);
    team->UpdateTalent();
    team->SortBench();
    team->UpdateOutOfPositionFlags();
    return true;
}

bool ParseBestTeamFilter(const JsonTree::Node* root) {
    GameData* data = GameData::GetInstance();
    MyTeamRecord* team = data ? data->GetMyTeam() : nullptr;
    if (!team) return false;
    // The pitch players are unequipped while they are still in the team, before the reset. The
    // same team pointer is then filled by ParseNewUser, so ResetMyTeam(false) has to keep that
    // record alive.
    team->UnequipPitchPlayers();
    data->ResetMyTeam(false);
    return ParseNewUser(root, team);
}

bool ParseRedirectUrl(const JsonTree::Node* root) {
    const Node* response = Node::GetChild(root, "ServerResponse");
    const char* url = Value::GetString(Node::GetValue(response, "url"));
    // Only an https base of a host and port is taken, and only a change asks for a new login.
    return GameRequests::TakeServerBase(url);
}

bool ParseDailyFlag(const JsonTree::Node* root) {
    // Only the presence of a string in "dly" counts; its text is not looked at.
    return Value::HasString(Node::GetValue(Node::GetChild(root, "ServerResponse/UserResponse"), "dly"));
}

bool ParsePurchase(const JsonTree::Node* root) {
    const Node* response = Node::GetChild(root, "ServerResponse");
    if (!response) return false;
    // The sell id and amount are only checked for presence; the transaction id goes on whole.
    const Value* transaction = Node::GetValue(response, "transactionID");
    if (!transaction || !Node::GetValue(response, "sellid") || !Node::GetValue(response, "amount")) return false;
    const char* id = Value::GetString(transaction);
    GetAppGlue().AppHandleSystemEvent(false, kSystemEventPurchaseCredited, id ? id : "");
    return true;
}

// Adds to the countries already held, leaving the clearing to the caller. An element without an id
// or alias is skipped and does not fail the answer.
void ReadCountries(const JsonTree::Array* array) {
    GameConstants* constants = GameConstants::GetInstance();
    if (!constants) return;
    for (const Node* element : Objects(array)) {
        const char* id = Value::GetString(Node::GetValue(element, "id"));
        const char* alias = Value::GetString(Node::GetValue(element, "als"));
        if (id && alias) constants->AddCountry(id, alias);
    }
}

bool ParseCountries(const JsonTree::Node* root) {
    GameConstants* constants = GameConstants::GetInstance();
    if (!constants) return false;
    // Cleared before the lookup, so an answer without the array returns false and leaves the list
    // empty. With the array, the new countries replace the old ones and are not mixed with them.
    constants->ClearCountries();
    const JsonTree::Array* countries = Node::GetArray(root, "ServerResponse/countries");
    if (!countries) return false;
    ReadCountries(countries);
    return true;
}

}  // namespace ResponseParser
