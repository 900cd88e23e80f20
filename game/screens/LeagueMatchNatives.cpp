/*
 * Drives the league screens from choosing a league to the result of a match. The kind of the
 * selected league decides which state a native reads: the marquee season and its fixture, the pro
 * league state with its opponents, or the selected friend. Starting a match clears the old report
 * and sends a request, or marks it pending when there is no opponent; the results are handed out
 * once that request is done. Some getters also change state, by resetting a league, using up the
 * tactic or raising flags, so the order and number of calls matter. Answers are arrays read by
 * position, so missing values are mostly filled in.
 */
#include "game/screens/LeagueMatchNatives.h"

#include <string>
#include <vector>

#include "framework/locale/Localization.h"
#include "game/FriendsLeague.h"
#include "game/GameConstants.h"
#include "game/GameData.h"
#include "game/GameOptions.h"
#include "game/GameRequests.h"
#include "game/GameText.h"
#include "game/IGameUi.h"
#include "game/LeagueRecord.h"
#include "game/LoadedRequestRegistry.h"
#include "game/MarqueeLeague.h"
#include "game/MatchReport.h"
#include "game/MyTeamRecord.h"
#include "game/ProLeagueState.h"
#include "game/RequestBody.h"
#include "game/screens/NativeCall.h"
#include "game/screens/ScreensContext.h"
#include "game/screens/ScriptShapes.h"

namespace ScreenNatives {
namespace {

// Looked up in the registry of loaded requests by OnStartSelectLeague; a hit means the leagues are
// not asked for again.
constexpr char kLeaguesPath[] = "/tq/games/zorbmarquee/leagues/";
// The event type and, below it, the two key types that GetClaimAndResetData tracks a completed
// league with: the league's name and the user's level.
constexpr int kEventLeagueCompleted = 1450;
constexpr int kKeyName = 14;
constexpr int kKeyLevel = 21;
// The value put in the rating prompt slot for a completed league. The slot is free while it is 0.
constexpr int32_t kCompletionRatingPrompt = 5;
constexpr int32_t kCompletionPromptPoints = 100;
constexpr int32_t kOpponentTeamType = 1;
// Event kinds of a match report the result screen treats apart.
constexpr int16_t kEventGoal = 1;
// Takes one goal off the running score, where kind 1 adds one.
constexpr int16_t kEventGoalTakenBack = 17;
constexpr int16_t kEventTactic = 16;

// Both kinds are played through ProLeagueState. The eligible kind differs in that the league must
// also accept the team.
bool IsPro(int32_t kind) { return kind == kKindPro || kind == kKindEligible; }

ProLeagueState* ProLeague() {
    GameData* data = GameData::GetInstance();
    return data ? data->GetProLeague() : nullptr;
}

// Null when the game data, the league or its season is missing, so callers need a single test.
MarqueeSeason* CurrentSeason() {
    GameData* data = GameData::GetInstance();
    MarqueeLeague* league = data ? data->GetMarqueeLeague() : nullptr;
    return league ? league->GetCurrentSeason() : nullptr;
}

MarqueeFixture* CurrentFixture() {
    MarqueeSeason* season = CurrentSeason();
    return season ? season->GetCurrentFixture() : nullptr;
}

FriendRecord* SelectedFriend() {
    GameData* data = GameData::GetInstance();
    FriendsLeague* friends = data ? data->GetFriendsLeague() : nullptr;
    return friends ? friends->GetSelectedFriend() : nullptr;
}

// A team counts as complete when it has exactly the number of pitch players. A null team, or one
// known without its players, does not, and then the players have to be requested.
bool IsComplete(const TeamRecord* team) { return team && team->GetPlayers().size() == kPitchPlayers; }

// The opponent shown in a pro league: the viewed one, or the current one.
ProLeagueOpponent* ViewedOpponent(const ProLeagueState& state) {
    // An index of -1, which OnGetComparisonMyTeam sets, falls through to the current opponent, as
    // does an index past the end. The result can be null.
    const int32_t viewed = state.GetViewedOpponentIndex();
    if (viewed >= 0 && size_t(viewed) < state.GetOpponents().size()) return state.GetOpponents()[size_t(viewed)].get();
    return state.GetCurrentOpponent();
}

// The opponent just played: the one before the next match, the last one after the last match.
ProLeagueOpponent* PreviousOpponent(const ProLeagueState& state) {
    const auto& opponents = state.GetOpponents();
    if (opponents.empty()) return nullptr;
    // The match index names the next match and goes back to 0 after the last. With 20 opponents,
    // index 7 gives opponent 6 and index 0 gives opponent 19.
    const int32_t index = state.GetMatchIndex() == 0 ? int32_t(opponents.size()) - 1 : state.GetMatchIndex() - 1;
    return index >= 0 && size_t(index) < opponents.size() ? opponents[size_t(index)].get() : nullptr;
}

// The opponent team of the league kind, as the comparison shows it.
TeamRecord* ComparisonTeam(int32_t kind) {
    // Each branch can give null, and a kind not handled here gives null too, so callers must test
    // the result.
    if (kind == kKindMarquee) {
        const MarqueeFixture* fixture = CurrentFixture();
        return fixture ? fixture->GetOpponentTeam() : nullptr;
    }
    if (IsPro(kind)) {
        const ProLeagueState* state = ProLeague();
        const ProLeagueOpponent* opponent = state ? ViewedOpponent(*state) : nullptr;
        return opponent ? opponent->GetTeam() : nullptr;
    }
    if (kind == kKindFriends) {
        const FriendRecord* selected = SelectedFriend();
        return selected ? selected->GetTeam() : nullptr;
    }
    return nullptr;
}

// The pro opponent's rating and training go onto its team before it is compared.
void CopyOpponentValues(const ProLeagueOpponent& opponent) {
    // The opponent is const but its team is not: the values are written into the team record
    // itself, where later reads of its rating and training find them.
    if (TeamRecord* team = opponent.GetTeam()) {
        team->SetRating(opponent.GetTeamRating());
        team->SetTraining(opponent.GetTraining());
    }
}

// Adds six numbers in every case. A null progression gives the default values, so whatever follows
// keeps its position.
void AddProgression(ScriptArray& array, const ProLeagueProgression* progression) {
    const ProLeagueProgression values = progression ? *progression : ProLeagueProgression();
    array.Int(values.mPlayed).Int(values.mWins).Int(values.mDraws).Int(values.mLosses).Int(values.mPoints);
    array.Int(values.mGoalDifference);
}

// Adds one [text, number] pair for each reward, so the number of elements depends on the league.
void AddVictoryBar(ScriptArray& array, const ProLeagueState& state) {
    for (const auto& entry : state.GetVictoryBarRewards()) array.Add(ArrayOf({Text(entry->mText), Integer(entry->mNumber)}));
}

ZinValue* CrestOf(const TeamRecord* team) {
    if (team) return ScriptShapes::TeamCrest(*team);
    // A missing team still yields a nested array, of 15 undefined values, so the script can index
    // into a crest without testing for it first.
    ScriptArray none;
    return none.Undef(15).Make();
}

void SelectProLeague(GameData& data, const LeagueRecord& league, int32_t kind) {
    const GameConstants* constants = GameConstants::GetInstance();
    const MyTeamRecord& team = *data.GetMyTeam();
    // Each count must be strictly below its limit: a team holding exactly the maximum number of
    // players counts as full. Missing constants are treated like a reached limit.
    const bool withinLimits = constants && int64_t(team.GetPlayerMap().size()) < constants->GetMaxPlayers() &&
                              data.CountEquipment() < constants->GetMaxEquipment() &&
                              int64_t(data.GetTacticCards().size()) < constants->GetMaxTactics();
    // The state is looked up only within the limits. A null result, whether from a limit or from a
    // league not yet held, leads to the request below.
    ProLeagueState* state = withinLimits ? data.FindProLeague(league.GetId()) : nullptr;
    if (state) {
        data.SetProLeague(state);
        // Marks the team's players against this league's conditions; OnLeaveALeague puts the marks
        // back with MarkAllEligible.
        if (kind == kKindEligible) data.GetMyTeam()->MarkEligibleForLeague(league);
        return;
    }
    // Over a limit the server's answer says so.
    GameRequests::SendLeagueTeams(league.GetId());
    // While both flags are up OnStartPremierLeagueProMode answers undefined; proLeagueLoading
    // alone also holds back the rewards page.
    data.leagueTeamsPending = true;
    data.proLeagueLoading = true;
}

// ScriptOpponentTeam's 8-element side.
ZinValue* Side(const TeamRecord& team, ZinValue* crest, int32_t strength) {
    // The caller chooses what strength means: the training pool for the user's team, the training
    // for a pro opponent and a percentage for the others. A missing formation gives an empty text,
    // which keeps the later positions fixed.
    ScriptArray side;
    side.Str(team.GetName()).Add(crest).Int(team.GetRating());
    side.Str(team.GetFormation() ? team.GetFormation()->GetName() : "").Int(strength);
    side.Int(team.mDefenceRating).Int(team.mMidfieldRating).Int(team.mAttackRating);
    return side.Make();
}

// Turns one event into an array whose layout depends on its kind. The two counters belong to the
// caller and carry the score from event to event, so the events must be passed in match order with
// both counters starting at 0.
void AddEvent(ScriptArray& events, const MatchEvent& event, int32_t& mine, int32_t& theirs, const TeamRecord* myTeam,
              const TeamRecord* opponent) {
    ScriptArray entry;
    const bool ours = event.mSide == 0;
    switch (event.mKind) {
        case kEventGoal:
            (ours ? mine : theirs) += 1;
            // The score is the one after this goal: at 1:1 a goal of ours writes 2, 1 and true.
            entry.Int(kEventGoal).Int(event.mMinute).Str(event.GetMessage()).Int(1).Int(mine).Int(theirs).Bool(ours);
            break;
        case kEventGoalTakenBack:
            (ours ? mine : theirs) -= 1;
            // This short entry has no minute or message, just the corrected score and the side.
            entry.Int(kEventGoalTakenBack).Int(mine).Int(theirs).Bool(ours);
            break;
        case kEventTactic: {
            entry.Int(kEventTactic).Int(event.mMinute).Str(event.GetMessage());
            // Our card comes from the team's assigned tactic, the opponent's from GetOwnTactic.
            const TacticCard* card = ours ? (myTeam ? myTeam->GetTactic() : nullptr) : (opponent ? opponent->GetOwnTactic() : nullptr);
            if (card) {
                entry.Str(card->GetPicture()).Int(card->mPictureVersion).Str(card->GetName()).Str(card->GetTextId()).Bool(ours);
            } else {
                // Five fillers match the five values of the branch above, so a tactic entry has
                // eight elements with or without a card.
                entry.Undef().Int(0).Undef(3);
            }
            break;
        }
        default: {
            // Every other kind gives twelve elements: these five, two for the acting player, three
            // for his item and two for the second player. A missing player or item is filled in at
            // the same length.
            entry.Int(event.mKind).Int(event.mSide).Int(event.mMinute).Str(event.GetMessage()).Int(0);
            const PlayerRecord* actor = event.GetPlayer1();
            // The item is the one on the player record when the results are read, not a value kept
            // in the event.
            const EquipmentRecord* item = actor ? actor->GetEquipment() : nullptr;
            actor ? entry.Str(actor->GetPicture()).Int(actor->mPictureVersion) : entry.Undef(2);
            item ? entry.Str(item->GetIcon()).Int(item->mIconVersion).Str(item->GetName()) : entry.Undef(3);
            const PlayerRecord* other = event.GetPlayer2();
            other ? entry.Str(other->GetPicture()).Int(other->mPictureVersion) : entry.Undef().Int(0);
            break;
        }
    }
    events.Add(entry.Make());
}

}  // namespace

// Gives kKindOther when no league is selected, so callers can branch on the kind without a null
// test.
int32_t SelectedKind() {
    const GameData* data = GameData::GetInstance();
    const LeagueRecord* league = data ? data->GetSelectedLeague() : nullptr;
    return league ? league->GetKind() : kKindOther;
}

ZinValue* OnStartSelectLeague(ZinValue*, int32_t) {
    if (!LoadedRequestRegistry::GetInstance()->Contains(kLeaguesPath)) GameRequests::SendLeagues();
    return Undefined();
}

ZinValue* OnEnterSelectLeague(ZinValue*, int32_t) {
    const GameData* data = GameData::GetInstance();
    const GameConstants* constants = GameConstants::GetInstance();
    // With no leagues loaded the answer is undefined, not an empty list.
    if (!data || !constants || constants->GetLeagues().empty()) return Undefined();
    const LeagueRecord* selected = data->GetSelectedLeague();
    ScriptArray leagues;
    for (const auto& league : constants->GetLeagues()) {
        ScriptArray entry;
        entry.Str(league->GetName()).Int(league->GetId()).Str(league->GetLogo()).Int(league->GetLogoVersion());
        entry.Int(league->GetLockState()).Int(league->GetKind()).Str(league->GetDescription()).Int(league->GetReserved());
        // The addresses can be compared because OnSelectALeague takes the selected league from
        // these same constants.
        entry.Bool(league.get() == selected).Bool(league->IsNew());
        leagues.Add(entry.Make());
    }
    return leagues.Make();
}

// Answers a text only when the league refuses the team; every other path, a successful choice
// included, answers undefined.
ZinValue* OnSelectALeague(ZinValue*, int32_t count) {
    int32_t id = 0;
    GameData* data = GameData::GetInstance();
    const GameConstants* constants = GameConstants::GetInstance();
    if (!data || !constants || !NativeArgs(count).AtoiText(0, &id)) return Undefined();
    const LeagueRecord* league = constants->FindLeague(id);
    if (!league) return Undefined();
    // Set before the kind is handled, so SelectedKind follows this league from here on, even when
    // the conditions below turn the team down.
    data->SetSelectedLeague(league);
    const int32_t kind = league->GetKind();
    switch (kind) {
        case kKindMarquee:
            // A marquee league already held moves on at once; otherwise it is requested and marked
            // pending.
            if (MarqueeLeague* marquee = data->GetMarqueeLeague()) {
                marquee->SelectNextSeason(0);
            } else {
                GameRequests::SendMarqueeLeague();
                data->marqueePending = true;
            }
            break;
        case kKindEligible:
            // The unlock option is tested first and skips the league's conditions altogether.
            if (!GameOptions::Get().mbUnlockAll && !league->AcceptsTeam(*data->GetMyTeam())) {
                // The template's marks are replaced as text: league texts never act as a format.
                char refusal[512];
                constants->MakeLeagueCondition(refusal, sizeof refusal, league->GetCountry(), league->GetRn());
                return Text(refusal);
            }
            SelectProLeague(*data, *league, kind);
            break;
        case kKindPro:
            SelectProLeague(*data, *league, kind);
            break;
        case kKindFriends:
        case kKindFriends2:
            // The flag is lowered first and raised again only if a refresh is sent, so a friend
            // list that is still fresh does not leave the screen waiting.
            data->waitingForScreen = false;
            if (FriendsLeague* friends = data->GetFriendsLeague(); friends && friends->NeedsRefresh()) {
                GameRequests::SendFriends(RequestBody::WriteLatticeIds());
                data->waitingForScreen = true;
            }
            break;
        default:
            break;
    }
    return Undefined();
}

ZinValue* OnLeaveALeague(ZinValue*, int32_t) {
    // Undoes the marking done for an eligible league, so its conditions do not stay on the
    // players.
    if (MyTeamRecord* team = MyTeam()) team->MarkAllEligible();
    return Undefined();
}

ZinValue* OnStartPremierLeagueProMode(ZinValue*, int32_t) {
    GameData* data = GameData::GetInstance();
    if (!data || (data->leagueTeamsPending && data->proLeagueLoading)) return Undefined();
    if (data->cancelProLeagueSelect) {
        // Lowered before the script is called, so one cancel is reported once.
        data->cancelProLeagueSelect = false;
        GameUiCall("OnCancelPremierLeagueSelect");
        return Undefined();
    }
    ProLeagueState* state = data->GetProLeague();
    if (!state) return Undefined();
    // A finished league is reset before anything is read, so the screen shows the new run and not
    // the old table.
    if (state->IsFinished()) state->Reset();
    const LeagueRecord* league = state->GetLeague();
    ScriptArray array;
    AddProgression(array, state->GetProgression());
    array.Str(league ? league->GetLogo() : "").Int(league ? league->GetLogoVersion() : 0);
    array.Str(league ? league->GetCupPicture() : "").Int(league ? league->GetCupPictureVersion() : 0);
    array.Int(league ? league->GetBackgroundIndex() : 0);
    // Eleven fixed values come first: six of progression, two for the logo, two for the cup and
    // the background. In each opponent's entry the last value is true from 0 home goals up, so a
    // 0:2 counts as played and a negative count does not.
    for (const auto& opponent : state->GetOpponents())
        array.Add(ArrayOf({CrestOf(opponent->GetTeam()), Integer(opponent->GetResult()), Boolean(opponent->GetHomeGoals() >= 0)}));
    return array.Make();
}

ZinValue* OnSelectMatch(ZinValue*, int32_t count) {
    int32_t index = 0;
    ProLeagueState* state = ProLeague();
    const MyTeamRecord* team = MyTeam();
    if (!state || !team || !NativeArgs(count).AtoiText(0, &index)) return Undefined();
    const auto& opponents = state->GetOpponents();
    // An index outside the list shows nothing and resets nothing.
    if (index < 0 || size_t(index) >= opponents.size()) return Undefined();
    ProLeagueOpponent* current = state->GetCurrentOpponent();
    // Opponents from the next match onwards are reset against the team's present rating, since it
    // may have changed; those before the match index keep their results. With match index 3,
    // opponents 0 to 2 are untouched.
    for (size_t i = size_t(state->GetMatchIndex()); i < opponents.size(); ++i) opponents[i]->Reset(team->GetRating());
    // The current opponent was read before the resets and is set again here, so they cannot move
    // the choice.
    if (current) state->SetCurrentOpponent(current);
    const ProLeagueOpponent& opponent = *opponents[size_t(index)];
    const TeamRecord* opponentTeam = opponent.GetTeam();
    ScriptArray array;
    array.Str(opponentTeam ? opponentTeam->GetName() : "").Int(opponent.GetTeamRating()).Add(CrestOf(opponentTeam));
    array.Int(opponent.GetHomeGoals()).Int(opponent.GetAwayGoals()).Bool(&opponent == state->GetCurrentOpponent());
    array.Int(opponent.GetIndex());
    for (const OpponentRequirement& requirement : opponent.GetRequirements())
        array.Add(ArrayOf({Text(requirement.mText), Boolean(requirement.mbMet)}));
    return array.Make();
}

ZinValue* OnEnterRewardsPage(ZinValue*, int32_t) {
    const GameData* data = GameData::GetInstance();
    ProLeagueState* state = ProLeague();
    // Undefined while the league is still loading, so the page is not built from the state held
    // before.
    if (!data || data->proLeagueLoading || !state) return Undefined();
    // Must run before the current reward index and the rewards' mbCurrent marks are read below.
    state->UpdateRewardFlags();
    const LeagueRecord* league = state->GetLeague();
    const auto& rewards = state->GetRewards();
    const int32_t current = state->GetCurrentRewardIndex();
    ScriptArray array;
    array.Int(state->GetRewardInterval()).Int(league ? league->GetTeamCount() : 0);
    AddProgression(array, state->GetProgression());
    array.Str(league ? league->GetLogo() : "");
    array.Str(current >= 0 && size_t(current) < rewards.size() ? rewards[size_t(current)]->mMessage : "");
    array.Str("default.png").Int(0).Str("for test").Int(state->GetHc());
    // The rewards start after 14 fixed values. Their number varies, as does that of the victory
    // bar pairs after them, so the matches played at the very end are found by counting from the
    // back.
    for (const auto& reward : rewards) {
        array.Add(ArrayOf({Text(reward->mMessage), Text(reward->mPicture), Boolean(reward->mbCurrent),
                           Text(reward->mRangeText), Integer(reward->mVersion)}));
    }
    AddVictoryBar(array, *state);
    array.Int(state->GetProgression() ? state->GetProgression()->mPlayed : 0);
    return array.Make();
}

ZinValue* OnClaimAndReset(ZinValue*, int32_t) {
    GameData* data = GameData::GetInstance();
    if (!data) return Undefined();
    const ProLeagueState* state = data->GetProLeague();
    // The request goes out only for a run with at least one match played that is not finished. In
    // the other cases nothing becomes pending, though the dialog is still marked as shown.
    if (state && state->GetProgression() && state->GetProgression()->mPlayed > 0 && !state->IsFinished()) {
        GameRequests::SendClaimAndReset(state->GetLeagueId());
        data->claimResetPending = true;
    }
    data->claimResetShown = true;
    return Undefined();
}

// Reports the completed league, may book a rating prompt, builds the award answer and then resets
// the league. Because of these effects it should run once per claim: a second call would track and
// post again, and read the reset state. It answers undefined while the claim request is pending.
ZinValue* GetClaimAndResetData(ZinValue*, int32_t) {
    const GameData* data = GameData::GetInstance();
    ProLeagueState* state = ProLeague();
    if (!data || data->claimResetPending || !state) return Undefined();
    state->UpdateRewardFlags();
    ScreensContext& screens = ScreensContext::Current();
    const LeagueRecord* league = state->GetLeague();
    const char* name = league ? league->GetName() : "";
    // Kept in a local so that the text behind level.c_str() lives through the tracking call.
    const std::string level = std::to_string(data->level);
    screens.Glue().AppTrackEvent(kEventLeagueCompleted, kKeyName, name, kKeyLevel, level.c_str());
    screens.Glue().AppPostNewsLeagueCompletion(name);
    const int32_t points = state->GetProgression() ? state->GetProgression()->mPoints : 0;
    // A prompt already booked is not replaced, and the points must be above 100: 100 does not
    // qualify, 101 does. The glue is asked last, when the other two conditions hold.
    if (screens.GetRatingPromptSlot() == 0 && points > kCompletionPromptPoints && screens.Glue().AppShouldAskForRating())
        screens.SetRatingPromptSlot(kCompletionRatingPrompt);
    const int32_t kind = state->GetFinishAwardType();
    std::string award;
    // Kind 1 awards the current reward and shows its message, kind 0 awards an amount shown as a
    // number, and any other kind shows the localised text for no award.
    if (kind == 1) {
        const int32_t current = state->GetCurrentRewardIndex();
        const auto& rewards = state->GetRewards();
        award = current >= 0 && size_t(current) < rewards.size() ? rewards[size_t(current)]->mMessage : "";
    } else if (kind == 0) {
        award = std::to_string(state->GetFinishAwardAmount());
    } else {
        award = Localised("izmv_pro_no_award");
    }
    // Built before the reset, because the points and the award come from the state that Reset
    // starts afresh.
    ZinValue* result = ArrayOf({Integer(points), Text(award.c_str()), Integer(kind), Boolean(kind == 1)});
    state->Reset();
    return result;
}

ZinValue* CloseClaimAndReset(ZinValue*, int32_t) {
    if (GameData* data = GameData::GetInstance()) data->claimResetShown = false;
    return Undefined();
}

ZinValue* OnIsWinMatch(ZinValue*, int32_t) {
    // After the last match that is the last opponent; before the first he has no result yet.
    const ProLeagueState* state = ProLeague();
    const ProLeagueOpponent* previous = state ? PreviousOpponent(*state) : nullptr;
    return Boolean(previous && previous->GetResult() == ProLeagueOpponent::kWon);
}

ZinValue* OnIsWin5Reward(ZinValue*, int32_t) {
    const ProLeagueState* state = ProLeague();
    if (!state) return Boolean(false);
    const int32_t opponents = int32_t(state->GetOpponents().size());
    // Index 0 is read as all matches played, as in PreviousOpponent.
    const int32_t played = state->GetMatchIndex() == 0 ? opponents : state->GetMatchIndex();
    const int32_t interval = state->GetRewardInterval();
    // With an interval of 5 and 20 opponents, match index 10 gives true and 7 gives false. Index 0
    // counts as 20 played and gives false, because the end of the league is not an interval
    // reward. The first test also keeps a zero interval out of the remainder.
    return Boolean(interval > 0 && played % interval == 0 && played != opponents);
}

ZinValue* OnWin5Reward(ZinValue*, int32_t) {
    GameData* data = GameData::GetInstance();
    const ProLeagueState* state = ProLeague();
    if (!data || !state) return Undefined();
    const LeagueRecord* league = state->GetLeague();
    ScriptArray array;
    array.Int(state->GetRewardInterval()).Int(league ? league->GetTeamCount() : 0);
    AddVictoryBar(array, *state);
    const VictoryBarReward* won = state->GetWin5Reward();
    // Two undefined values replace a missing reward, so the interval after them keeps its distance
    // from the end.
    won ? array.Int(won->mNumber).Int(won->mRewardId) : array.Undef(2);
    array.Int(state->GetRewardInterval());
    // Lowers the flag that OnMatchResult raised.
    data->matchResultPending = false;
    return array.Make();
}

ZinValue* OnIsLeagueFinished(ZinValue*, int32_t) {
    const int32_t kind = SelectedKind();
    if (IsPro(kind)) {
        const ProLeagueState* state = ProLeague();
        // The match index returns to 0 after the last match, so 0 counts as finished. It is also 0
        // before the first match, so the answer is of use after a match has been played.
        return Boolean(state && (state->GetMatchIndex() == 0 || state->IsFinished()));
    }
    if (kind == kKindMarquee) {
        const MarqueeSeason* season = CurrentSeason();
        return Boolean(season && season->IsWon());
    }
    return Boolean(false);
}

// Answers three conditions separately: rating, training and eligibility. Outside the pro leagues
// the first and last stay true. In a pro league without a current opponent the rating condition
// fails.
ZinValue* OnSimulateMatchCanStart(ZinValue*, int32_t) {
    const GameData* data = GameData::GetInstance();
    const MyTeamRecord* team = data ? data->GetMyTeam() : nullptr;
    if (!team) return Undefined();
    const int32_t kind = SelectedKind();
    bool rating = true, eligible = true;
    if (IsPro(kind)) {
        const ProLeagueState* state = data->GetProLeague();
        const ProLeagueOpponent* current = state ? state->GetCurrentOpponent() : nullptr;
        rating = current && team->GetRating() >= current->GetNeededRating();
        if (kind == kKindEligible) {
            const LeagueRecord* league = data->GetSelectedLeague();
            eligible = league && league->AcceptsTeam(*team);
        }
    }
    // The pool must be above 1, so a single remaining point is not enough to play.
    return ArrayOf({Boolean(rating), Boolean(data->GetTraining()->GetTrainingPool() > 1), Boolean(eligible)});
}

ZinValue* InitSimulateMatch(ZinValue*, int32_t) {
#ifdef QZ_DEVELOPER_REQUESTS
    // A match of a built-in test account: development builds only.
    if (GameData* data = GameData::GetInstance()) {
        data->GetMatchReport()->ClearEvents();
        GameRequests::SendTestMatch();
    }
#endif
    return Undefined();
}

ZinValue* InitSimulateLeagueMatch(ZinValue*, int32_t) {
    GameData* data = GameData::GetInstance();
    const MyTeamRecord* team = data ? data->GetMyTeam() : nullptr;
    if (!team) return Undefined();
    // The old events go before the new request, so they cannot be shown along with those of the
    // next match.
    data->GetMatchReport()->ClearEvents();
    // The match is marked pending even when there is nobody to play, so that the results screen
    // waits instead of showing the previous match as this one.
    const int32_t kind = SelectedKind();
    if (kind == kKindMarquee) {
        const MarqueeSeason* season = CurrentSeason();
        const MarqueeFixture* fixture = season ? season->GetCurrentFixture() : nullptr;
        const TeamRecord* opponent = fixture ? fixture->GetOpponentTeam() : nullptr;
        // The final argument tells whether the opponent's full pitch line-up is already held.
        // Without an opponent, request 68 is only marked as pending.
        if (opponent)
            GameRequests::SendMarqueeMatch(opponent->GetTeamId(), season->GetNumber(), team->GetTeamId(), IsComplete(opponent) ? 1 : 0);
        else data->SetRequestPending(68, true);
    } else if (IsPro(kind)) {
        const ProLeagueState* state = data->GetProLeague();
        const TeamRecord* opponent = state ? state->GetCurrentOpponentTeam() : nullptr;
        if (opponent)
            GameRequests::SendProLeagueMatch(state->GetLeagueId(), opponent->GetTeamId(), IsComplete(opponent) ? 1 : 0);
        else data->SetRequestPending(31, true);
    } else if (kind == kKindFriends) {
        const FriendRecord* selected = SelectedFriend();
        if (selected && selected->GetTeam())
            GameRequests::SendFriendMatch(team->GetTeamId(), selected->GetTeam()->GetTeamId(), selected->GetSocialId());
        else data->SetRequestPending(84, true);
    }
    return Undefined();
}

ZinValue* GetSimulationResults(ZinValue*, int32_t) {
    const GameData* data = GameData::GetInstance();
    const MyTeamRecord* team = data ? data->GetMyTeam() : nullptr;
    if (!team) return Undefined();
    const int32_t kind = SelectedKind();
    // The same numbers that InitSimulateLeagueMatch marks as pending: 68 marquee, 31 pro, 84
    // friends. Another kind gives -1 and no results.
    const int32_t request = kind == kKindMarquee ? 68 : IsPro(kind) ? 31 : kind == kKindFriends ? 84 : -1;
    if (request < 0 || !data->IsRequestDone(request)) return Undefined();
    const FriendRecord* selected = kind == kKindFriends ? SelectedFriend() : nullptr;
    if (kind == kKindFriends && !selected) return Undefined();
    const MatchReport& report = *data->GetMatchReport();
    const TeamRecord* opponent = report.GetAwayTeam();
    ScriptArray array;
    array.Int(report.mHomeGoals).Int(report.mAwayGoals).Str(team->GetName()).Int(team->GetRating()).Add(CrestOf(team));
    // A friend's name, rating and crest come from the friend record, any other opponent's from the
    // report. Both branches add three values, so the events start at index 8.
    if (selected) {
        array.Str(selected->GetName()).Int(selected->GetTeam() ? selected->GetTeam()->GetRating() : 0);
        array.Add(ScriptShapes::FriendCrest(*selected));
    } else {
        array.Str(report.GetTeamName(1)).Int(report.mAwayRating).Add(CrestOf(opponent));
    }
    // The score is counted anew from 0 through the events, so each goal shows the score of its
    // moment and not the final one.
    int32_t mine = 0, theirs = 0;
    for (const auto& event : report.GetEvents()) AddEvent(array, *event, mine, theirs, team, opponent);
    return array.Make();
}

ZinValue* OnGetMatchStatistics(ZinValue*, int32_t) {
    const GameData* data = GameData::GetInstance();
    if (!data) return Undefined();
    const MatchReport& report = *data->GetMatchReport();
    auto side = [&](int index) {
        const bool home = index == 0;
        const TeamRecord* team = home ? report.GetHomeTeam() : report.GetAwayTeam();
        // The report keeps the home side's best player as the high performer and the away side's
        // as the low performer.
        const PlayerMatchStats* best = home ? report.GetHighPerformer() : report.GetLowPerformer();
        ScriptArray entry;
        entry.Str(report.GetTeamName(index)).Add(CrestOf(team)).Int(home ? report.mHomeGoals : report.mAwayGoals);
        entry.Str(report.GetFormation(index));
        for (int16_t value : {home ? report.mHomeRating : report.mAwayRating, home ? report.mHomeTraining : report.mAwayTraining,
                              home ? report.mHomeShotsOnTarget : report.mAwayShotsOnTarget,
                              home ? report.mHomePossession : report.mAwayPossession,
                              home ? report.mHomeTackles : report.mAwayTackles, home ? report.mHomePasses : report.mAwayPasses})
            entry.Int(value);
        if (best) {
            entry.Str(best->GetName()).Str(best->GetPicture()).Int(best->mPictureVersion).Str(best->GetTeamName());
            entry.Int(best->mGoals).Int(best->mShots).Int(best->mPasses);
            if (home) entry.Int(best->mTackles);
        } else {
            // The home side has one value more, the tackles, so its filler is 8 long against 7 for
            // the away side.
            entry.Undef(home ? 8 : 7);
        }
        return entry.Make();
    };
    return ArrayOf({side(0), side(1)});
}

// Collects the result and awards of the match just played and then settles what the match used up.
// Call it once per match: each call uses the assigned tactic and counts a match on the equipment
// again.
ZinValue* OnMatchResult(ZinValue*, int32_t) {
    GameData* data = GameData::GetInstance();
    MyTeamRecord* team = data ? data->GetMyTeam() : nullptr;
    if (!team) return Undefined();
    const int32_t kind = SelectedKind();
    // These stand when there is no fixture, opponent or friend result: grade 0, goals of -1 and an
    // empty text.
    int32_t result = 0, goalsFor = -1, goalsAgainst = -1;
    std::string text;
    if (kind == kKindMarquee) {
        if (const MarqueeFixture* fixture = CurrentFixture()) {
            result = fixture->GetWinGrade();
            goalsFor = fixture->GetGoalsScored();
            goalsAgainst = fixture->GetGoalsReceived();
            text = fixture->GetResultText();
        }
    } else if (IsPro(kind)) {
        const ProLeagueState* state = data->GetProLeague();
        // The league has already moved on to the next match, so the result is on the previous
        // opponent, not the current one.
        if (const ProLeagueOpponent* opponent = state ? PreviousOpponent(*state) : nullptr) {
            result = opponent->GetWinGrade();
            goalsFor = opponent->GetHomeGoals();
            goalsAgainst = opponent->GetAwayGoals();
            text = opponent->GetResultText();
        }
    } else if (kind == kKindFriends) {
        const FriendRecord* selected = SelectedFriend();
        if (const MatchScore* home = selected ? selected->GetHomeResult() : nullptr) {
            result = home->GetWinGrade();
            goalsFor = home->GetGoalsScored();
            goalsAgainst = home->GetGoalsReceived();
            text = home->GetResultText();
        }
    }
    const MatchReport& report = *data->GetMatchReport();
    const LeagueRecord* league = data->GetSelectedLeague();
    ScriptArray array;
    array.Int(result).Int(goalsFor).Int(goalsAgainst).Int(report.mCoinsAward).Int(report.mEpicCoinsAward);
    array.Int(report.mXpAward).Int(report.mEpicXpAward).Str(text.c_str()).Int(data->matchTrainingPoints).Bool(IsPro(kind));
    // Fills the last two of twelve places; outside the pro leagues they are undefined.
    IsPro(kind) && league ? array.Str(league->GetCupPicture()).Int(league->GetCupPictureVersion()) : array.Undef(2);
    // The match wore the team's tactic and the pitch players' items.
    data->UseAssignedTactic();
    // Done after the answer's values have been read, so using up the tactic and the items cannot
    // alter them.
    team->CountEquipmentMatch();
    data->matchResultPending = true;
    return array.Make();
}

ZinValue* OnStartGetComparisonOpponentTeam(ZinValue*, int32_t count) {
    GameData* data = GameData::GetInstance();
    if (!data) return Undefined();
    const NativeArgs args(count);
    const int32_t kind = SelectedKind();
    TeamRecord* team = nullptr;
    if (kind == kKindMarquee) {
        const MarqueeFixture* fixture = CurrentFixture();
        team = fixture ? fixture->GetOpponentTeam() : nullptr;
        if (!team) return Undefined();
    } else if (IsPro(kind)) {
        ProLeagueState* state = data->GetProLeague();
        // The script passes -1 for the current opponent. A call without the argument stops at the
        // next test and is not taken as -1.
        int32_t index = -1;
        if (!state || !args.Int(0, &index)) return Undefined();
        // An index outside the list views nothing and asks nothing.
        if (index < -1 || index >= int32_t(state->GetOpponents().size())) return Undefined();
        state->SetViewedOpponentIndex(index);
        const ProLeagueOpponent* opponent = ViewedOpponent(*state);
        team = opponent ? opponent->GetTeam() : nullptr;
        if (!team) return Undefined();
    } else if (kind == kKindFriends) {
        std::string socialId;
        FriendsLeague* friends = data->GetFriendsLeague();
        if (!friends || !args.Text(0, &socialId)) return Undefined();
        FriendRecord* selected = friends->FindFriend(socialId.c_str());
        // An id that matches no friend stores null, so the friend chosen before does not stay
        // selected.
        friends->SetSelectedFriend(selected);
        if (!selected || !selected->GetTeam()) return Undefined();
        // A friend's team is requested on every call, even when its players are already held; the
        // check for a complete team further down serves the other kinds.
        data->opponentTeamPending = true;
        GameRequests::SendFriendTeam(selected->GetTeam()->GetTeamId());
        return Undefined();
    } else {
        return Undefined();
    }
    // A complete team needs no request and is announced at once, unless the screen is still being
    // waited for.
    if (IsComplete(team)) {
        data->opponentTeamPending = false;
        if (!data->waitingForScreen) GameUiCall("OnOpponentTeamReady");
        return Undefined();
    }
    data->opponentTeamPending = true;
    if (kind == kKindMarquee) {
        GameRequests::SendMarqueeOpponent(team->GetTeamId());
    } else {
        // The league state cannot be null here: the pro branch above has tested it, and the
        // marquee kind takes the other request.
        GameRequests::SendProLeagueOpponent(team->GetTeamId(), kOpponentTeamType, data->GetProLeague()->GetLeagueId());
    }
    return Undefined();
}

ZinValue* OnEnterComparisonOpponentTeam(ZinValue*, int32_t) {
    GameData* data = GameData::GetInstance();
    const int32_t kind = SelectedKind();
    if (!data || !(kind == kKindMarquee || IsPro(kind) || kind == kKindFriends)) return Undefined();
    // Announces the team only if it is neither on its way nor held back by the waiting flag. Both
    // flags are lowered afterwards, so the test has to come first.
    if (!data->opponentTeamPending && !data->waitingForScreen) GameUiCall("OnOpponentTeamReady");
    data->opponentTeamPending = false;
    data->waitingForScreen = false;
    return Undefined();
}

ZinValue* OnGetComparisonOpponentTeam(ZinValue*, int32_t) {
    const GameData* data = GameData::GetInstance();
    MyTeamRecord* team = data ? data->GetMyTeam() : nullptr;
    const int32_t kind = SelectedKind();
    TeamRecord* opponent = ComparisonTeam(kind);
    if (!team || !opponent) return Undefined();
    // The rating as a percentage of the talent: 150 of 200 gives 75. A talent of 0 gives 0 and
    // avoids the division, and the product is 64-bit so it cannot overflow.
    int32_t strength = opponent->GetTalent() != 0 ? int32_t(int64_t(opponent->GetRating()) * 100 / opponent->GetTalent()) : 0;
    if (IsPro(kind)) {
        // Not null for a pro kind, because ComparisonTeam found its team through this same
        // opponent.
        const ProLeagueOpponent* viewed = ViewedOpponent(*data->GetProLeague());
        CopyOpponentValues(*viewed);
        // Read after the copy above, so it is the opponent's own training; it replaces the
        // percentage.
        strength = opponent->GetTraining();
    }
    // Both teams' line ratings are refreshed before Side reads the defence, midfield and attack
    // values.
    team->UpdateLineRatings();
    opponent->UpdateLineRatings();
    const FriendRecord* selected = kind == kKindFriends ? SelectedFriend() : nullptr;
    ScriptArray array;
    array.Add(Side(*team, CrestOf(team), data->GetTraining()->GetTrainingPool()));
    array.Add(Side(*opponent, selected ? ScriptShapes::FriendCrest(*selected) : CrestOf(opponent), strength));
    const auto& players = opponent->GetPlayers();
    for (size_t i = 0; i < players.size() && i < kPitchPlayers; ++i) array.Add(ScriptShapes::Player(*players[i], true, false));
    return array.Make();
}

ZinValue* OnGetComparisonMyTeam(ZinValue*, int32_t) {
    const GameData* data = GameData::GetInstance();
    const MyTeamRecord* team = data ? data->GetMyTeam() : nullptr;
    if (!team) return Undefined();
    const int32_t kind = SelectedKind();
    if (IsPro(kind)) {
        ProLeagueState* state = data->GetProLeague();
        if (state) {
            // Drops an opponent viewed earlier, so ComparisonTeam below finds the current one, and
            // the copy that follows gives its team the rating shown.
            state->SetViewedOpponentIndex(-1);
            if (const ProLeagueOpponent* current = state->GetCurrentOpponent()) CopyOpponentValues(*current);
        }
    }
    const TeamRecord* opponent = ComparisonTeam(kind);
    const FriendRecord* selected = kind == kKindFriends ? SelectedFriend() : nullptr;
    ScriptArray array;
    array.Add(ArrayOf({Text(team->GetName()), CrestOf(team), Integer(team->GetRating())}));
    if (opponent) {
        array.Add(ArrayOf({Text(opponent->GetName()), selected ? ScriptShapes::FriendCrest(*selected) : CrestOf(opponent),
                           Integer(opponent->GetRating())}));
    } else {
        // One undefined takes the place of the opponent's array, so the line counts stay at index
        // 2.
        array.Undef();
    }
    LineCounts lines{};
    team->GetFormationLines(&lines);
    array.Add(ArrayOf({Integer(lines.mDefenders), Integer(lines.mMidfielders), Integer(lines.mForwards)}));
    if (const TacticCard* tactic = team->GetTactic()) {
        array.Str(tactic->GetName()).Str(tactic->GetSchemePicture()).Int(tactic->mSchemeVersion).Int(tactic->mQuantity);
    } else {
        // Four undefined values match the tactic's name, picture, version and quantity.
        array.Undef(4);
    }
    array.Int(data->CountEquippedPlayers());
    for (const PlayerRecord* player : team->GetPlayers()) array.Add(ScriptShapes::Player(*player, true, false));
    // The bench follows the pitch players with no mark between them, so the script has to tell
    // them apart by position.
    for (const PlayerRecord* player : team->GetBench()) array.Add(ScriptShapes::Player(*player, true, false));
    return array.Make();
}

}  // namespace ScreenNatives
