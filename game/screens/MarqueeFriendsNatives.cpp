/*
 * Answers script calls for the marquee league and the friends league. The calls look their league
 * up through GameData and return undefined when it is absent or an argument cannot be read. Screen
 * data goes back as arrays in which position carries the meaning, so the order of the appends is a
 * contract with the scripts. Marquee data that is not held yet is requested from the server while
 * the call returns undefined. The cup calls run in sequence: check, fetch, then closing, which may
 * raise the finished popup flag.
 */
#include "game/screens/MarqueeFriendsNatives.h"

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "game/FriendsLeague.h"
#include "game/GameData.h"
#include "game/GameRequests.h"
#include "game/IGameUi.h"
#include "game/LeagueRecord.h"
#include "game/MarqueeLeague.h"
#include "game/RequestBody.h"
#include "game/screens/NativeCall.h"
#include "game/screens/ScreensContext.h"
#include "game/screens/ScriptShapes.h"

namespace ScreenNatives {
namespace {

// Ids and parameter keys for AppTrackEvent. Both events carry the season text plus one more pair:
// the medal for a received cup, the level for a gold one.
constexpr int kEventCupReceived = 1452;
constexpr int kEventGoldCup = 1451;
constexpr int kKeySeason = 14;
constexpr int kKeyMedal = 15;
constexpr int kKeyLevel = 21;
constexpr int32_t kGoldCupRatingPrompt = 4;
// Must match the three cups that SeasonShape reads by index.
constexpr size_t kCupsShown = 3;

// A non-null result also proves that GameData exists; callers rely on this when they use their own
// data pointer without testing it.
MarqueeLeague* Marquee() {
    GameData* data = GameData::GetInstance();
    return data ? data->GetMarqueeLeague() : nullptr;
}

FriendsLeague* Friends() {
    GameData* data = GameData::GetInstance();
    return data ? data->GetFriendsLeague() : nullptr;
}

// The held seasons up to the last unlocked one, by number: (number, medal name, best medal). A
// server count is never walked number by number.
void AddSeasons(ScriptArray& array, const MarqueeLeague& league) {
    std::vector<const MarqueeSeason*> seasons;
    for (const auto& [number, season] : league.GetSeasons()) {
        // Skips empty entries and numbers out of range: with 3 as the last unlocked season, held
        // seasons 1, 2 and 5 give 1 and 2.
        if (season && number >= 1 && number <= league.GetLastUnlockedSeason()) seasons.push_back(season.get());
    }
    // Sorting frees the script's order from the container's iteration order. The pointers are
    // borrowed from the league and live only for this call.
    std::sort(seasons.begin(), seasons.end(), [](const auto* a, const auto* b) { return a->GetNumber() < b->GetNumber(); });
    for (const MarqueeSeason* season : seasons)
        array.Add(ArrayOf({Integer(season->GetNumber()), Text(season->GetMedalName()), Integer(season->GetBestMedal())}));
}

// Five values that open both the season and the cups array. Adding one here shifts every later
// position in both.
void AddHeader(ScriptArray& array, const MarqueeLeague& league, const MarqueeSeason& season) {
    array.Int(league.GetSeasonCount()).Int(league.GetLastUnlockedSeason()).Int(league.GetCurrentSeasonNumber());
    array.Int(season.GetMaxPoints()).Int(season.GetUserPoints());
}

// Builds one flat array: header at 0 to 4, fixture index at 5, cup points at 6, then one entry per
// season and one per fixture. With 2 seasons and 4 fixtures, the seasons sit at 7 and 8 and the
// fixtures at 9 to 12. The season is not const because its current fixture is selected before the
// index is read.
ZinValue* SeasonShape(const MarqueeLeague& league, MarqueeSeason& season) {
    season.SelectCurrentFixtureIndex();
    ScriptArray array;
    AddHeader(array, league, season);
    array.Int(season.GetCurrentFixtureIndex());
    const auto& cups = season.GetCups();
    if (cups.size() == kCupsShown) {
        array.Add(ArrayOf({Integer(cups[0]->mPoints), Integer(cups[1]->mPoints), Integer(cups[2]->mPoints)}));
    } else {
        // Fills the cup slot so that the seasons still start at the same position.
        array.Undef();
    }
    AddSeasons(array, league);
    for (const auto& fixture : season.GetFixtures()) {
        const TeamRecord* team = fixture->GetOpponentTeam();
        ScriptArray entry;
        entry.Str(team ? team->GetTeamId() : "").Str(team ? team->GetName() : "");
        // A fixture without an opponent keeps its full entry: empty texts, 15 undefined values as
        // the crest and rating 0.
        entry.Add(team ? ScriptShapes::TeamCrest(*team) : ScriptArray().Undef(15).Make()).Int(team ? team->GetRating() : 0);
        entry.Int(fixture->GetWinGrade()).Int(fixture->GetGoalsScored()).Int(fixture->GetGoalsReceived());
        array.Add(entry.Make());
    }
    return array.Make();
}

ZinValue* CupsShape(const MarqueeLeague& league, const MarqueeSeason& season) {
    ScriptArray array;
    AddHeader(array, league, season);
    AddSeasons(array, league);
    for (const auto& cup : season.GetCups()) {
        ScriptArray entry;
        entry.Int(cup->mPoints).Int(cup->mCoins).Int(cup->mPremiumCoins).Int(cup->mMatchCredits).Int(cup->mReserved);
        // Either flag counts as won. The last value is the following season's number, so cups of
        // season 2 carry 3.
        entry.Bool(cup->mbWon || cup->mbNewlyWon).Bool(cup->mbShown).Int(season.GetNumber() + 1);
        array.Add(entry.Make());
    }
    return array.Make();
}

}  // namespace

ZinValue* OnEnterMarqueeLeague(ZinValue*, int32_t) {
    GameData* data = GameData::GetInstance();
    if (!data) return Undefined();
    // A set pending flag holds back the ready call for this entry only, since it is cleared right
    // after.
    if (!data->marqueePending) GameUiCall("OnMarqueeLeagueReady");
    data->marqueePending = false;
    return Undefined();
}

ZinValue* OnStartMarqueeLeague(ZinValue*, int32_t) {
    MarqueeLeague* league = Marquee();
    if (!league) return Undefined();
    if (MarqueeSeason* season = league->GetCurrentSeason(); season && season->HasTeams()) return SeasonShape(*league, *season);
    GameRequests::SendMarqueeSeason(league->GetCurrentSeasonNumber());
    return Undefined();
}

// The season becomes the selected one only if its teams are already held; otherwise it is just
// requested.
ZinValue* OnGetMarqueeSeason(ZinValue*, int32_t count) {
    int32_t number = 0;
    MarqueeLeague* league = Marquee();
    if (!league || !NativeArgs(count).Int(0, &number)) return Undefined();
    if (MarqueeSeason* season = league->FindSeason(number); season && season->HasTeams()) {
        league->SelectSeason(number);
        return SeasonShape(*league, *season);
    }
    GameRequests::SendMarqueeSeason(number);
    return Undefined();
}

ZinValue* OnStartSeasonCups(ZinValue*, int32_t) {
    const MarqueeLeague* league = Marquee();
    const MarqueeSeason* season = league ? league->GetCurrentSeason() : nullptr;
    return season ? CupsShape(*league, *season) : Undefined();
}

ZinValue* OnGetSeasonCups(ZinValue*, int32_t count) {
    int32_t number = 0;
    GameData* data = GameData::GetInstance();
    MarqueeLeague* league = Marquee();
    if (!league || !NativeArgs(count).Int(0, &number)) return Undefined();
    // Looks the season up without selecting it, so viewing other cups leaves the current season
    // alone.
    if (const MarqueeSeason* season = league->FindSeason(number); season && !season->GetCups().empty())
        return CupsShape(*league, *season);
    // The answer makes the remembered season current again.
    data->seasonCupsPending = true;
    // Stored before sending: with season 3 current and the cups of 1 asked for, 3 is remembered
    // and 1 requested.
    league->SetSelectedSeasonNumber(league->GetCurrentSeasonNumber());
    GameRequests::SendMarqueeSeason(number);
    return Undefined();
}

// The points come from the season before: asking about 3 returns what season 2 needs. INT32_MIN is
// refused because subtracting 1 would overflow.
ZinValue* OnGetPointsToUnlockSeason(ZinValue*, int32_t count) {
    int32_t number = 0;
    MarqueeLeague* league = Marquee();
    if (!league || !NativeArgs(count).Int(0, &number) || number == INT32_MIN) return Undefined();
    // A season without a predecessor asks nothing of it.
    const MarqueeSeason* previous = league->FindSeason(number - 1);
    return previous ? Integer(previous->GetNeededPoints()) : Undefined();
}

// Not a pure query: it marks the cup as shown, so a second call for the same cup returns false.
ZinValue* OnCheckCupReceived(ZinValue*, int32_t) {
    const MarqueeLeague* league = Marquee();
    const MarqueeSeason* season = league ? league->GetCurrentSeason() : nullptr;
    MarqueeCup* cup = season ? season->GetReceivedCup() : nullptr;
    if (!cup || cup->mbShown) return Boolean(false);
    cup->mbShown = true;
    return Boolean(true);
}

ZinValue* OnGetCupReceived(ZinValue*, int32_t) {
    GameData* data = GameData::GetInstance();
    MarqueeLeague* league = Marquee();
    const MarqueeSeason* season = league ? league->GetCurrentSeason() : nullptr;
    const MarqueeCup* cup = season ? season->GetReceivedCup() : nullptr;
    if (!cup) return Undefined();
    // Number and result array are taken before SelectNextSeason can move the league on. For season
    // 3 the texts become "Season 3" and "3 of Marquee League".
    const int32_t number = league->GetCurrentSeasonNumber();
    ScriptArray array;
    array.Str(cup->GetName()).Int(cup->mPoints).Int(cup->mCoins).Int(cup->mPremiumCoins).Int(cup->mMatchCredits);
    array.Int(cup->mReserved).Bool(cup->mbWon || cup->mbNewlyWon).Str(cup->GetMedalName()).Int(number).Int(cup->mMedalType);
    ZinValue* result = array.Make();

    ScreensContext& screens = ScreensContext::Current();
    const std::string seasonText = "Season " + std::to_string(number);
    screens.Glue().AppTrackEvent(kEventCupReceived, kKeySeason, seasonText.c_str(), kKeyMedal, cup->GetMedalName());
    if (cup->mMedalType == MarqueeCup::kGold) {
        const std::string level = std::to_string(data->level);
        screens.Glue().AppTrackEvent(kEventGoldCup, kKeySeason, seasonText.c_str(), kKeyLevel, level.c_str());
    }
    if (std::string(cup->GetMedalName()) == "GOLD") {
        const std::string news = std::to_string(number) + " of Marquee League";
        screens.Glue().AppPostNewsSeasonCup(news.c_str());
        league->SelectNextSeason(number);
        // An occupied slot is never overwritten, and the platform is not even asked then.
        if (screens.GetRatingPromptSlot() == 0 && screens.Glue().AppShouldAskForRating())
            screens.SetRatingPromptSlot(kGoldCupRatingPrompt);
    }
    data->matchResultPending = false;
    return result;
}

ZinValue* OnGetCupReceivedClosed(ZinValue*, int32_t) {
    GameData* data = GameData::GetInstance();
    const MarqueeLeague* league = Marquee();
    // The flag stays set until OnPopupMQleagueFinishedClosed clears it.
    if (league && league->GetFinishCoins() != 0) data->marqueeFinishedPopup = true;
    return Undefined();
}

ZinValue* OnPopupMQleagueFinishedClosed(ZinValue*, int32_t) {
    if (GameData* data = GameData::GetInstance()) data->marqueeFinishedPopup = false;
    return Undefined();
}

ZinValue* OnSelectMatchInMarqueeLeague(ZinValue*, int32_t count) {
    std::string teamId;
    const MarqueeLeague* league = Marquee();
    MarqueeSeason* season = league ? league->GetCurrentSeason() : nullptr;
    if (!season || !NativeArgs(count).Text(0, &teamId)) return Undefined();
    season->SelectFixtureByTeamId(teamId.c_str());
    return Undefined();
}

ZinValue* OnEnterPYFLeague(ZinValue*, int32_t) {
    GameData* data = GameData::GetInstance();
    FriendsLeague* friends = Friends();
    if (!friends) return Undefined();
    // Done ahead of both exits, so GetPYFLeague has the league whichever path follows.
    friends->SetLeague(data->GetSelectedLeague());
    // The friends request is in flight: its answer shows the league.
    if (data->waitingForScreen) {
        data->waitingForScreen = false;
        return Undefined();
    }
    // An expired countdown, 0 included, triggers a request only if there are friends; NeedsRefresh
    // triggers one regardless.
    if (friends->NeedsRefresh() || (friends->GetFriendCount() > 0 && friends->GetSecondsToReset() <= 0)) {
        GameRequests::SendFriends(RequestBody::WriteLatticeIds());
    } else {
        GameUiCall("PYFReady");
    }
    return Undefined();
}

ZinValue* GetPYFLeague(ZinValue*, int32_t) {
    const FriendsLeague* friends = Friends();
    if (!friends) return Undefined();
    const LeagueRecord* league = friends->GetLeague();
    ScriptArray array;
    array.Int(friends->GetLeagueResult()).Int(friends->GetSecondsToReset());
    // Without a league, an empty text and 0 hold the places, so friends start at position 4.
    array.Str(league ? league->GetCupPicture() : "").Int(league ? league->GetCupPictureVersion() : 0);
    for (const FriendRecord* entry : friends->GetRanking()) array.Add(ScriptShapes::Friend(*entry));
    return array.Make();
}

ZinValue* StartPYFMatch(ZinValue*, int32_t count) {
    std::string socialId;
    FriendsLeague* friends = Friends();
    if (!friends || !NativeArgs(count).Text(0, &socialId)) return Undefined();
    // The lookup result replaces the earlier selection unchecked, whatever FindFriend returns.
    friends->SetSelectedFriend(friends->FindFriend(socialId.c_str()));
    return Undefined();
}

ZinValue* OnPYFCollectReward(ZinValue*, int32_t count) {
    std::string socialId;
    FriendsLeague* friends = Friends();
    if (!friends || !NativeArgs(count).Text(0, &socialId)) return Undefined();
    // The friend is selected before the request leaves, so the selection is in place when the
    // answer arrives.
    friends->SetSelectedFriend(friends->FindFriend(socialId.c_str()));
    GameRequests::SendCollectFriendReward(socialId.c_str());
    return Undefined();
}

ZinValue* OnPYFCollectLosingStreak(ZinValue*, int32_t) {
    if (const FriendsLeague* friends = Friends()) GameRequests::SendCollectLosingStreak(friends->GetLosingStreak());
    return Undefined();
}

// Only reads the seconds left for the script; the request for new data is made in
// OnEnterPYFLeague.
ZinValue* OnRefreshPYFLeague(ZinValue*, int32_t) {
    const FriendsLeague* friends = Friends();
    return friends ? Integer(friends->GetSecondsToReset()) : Undefined();
}

}  // namespace ScreenNatives
