/*
 * Answers the script calls of the shell around the game: sound, screen changes, restart,
 * downloads, the HUD, popups, rewards, texts and device queries. A native reads its arguments,
 * works on GameData, GameSession, GameOptions or the glue, and returns a script value, mostly
 * undefined when something it needs is absent. Several natives also use up state as they read it,
 * such as the new-user flag, the history, popups and reward bundles, so calling them twice gives
 * different answers. The HUD first collects the rewards still to be shown and takes them off its
 * counters.
 */
#include "game/screens/ShellSoundHudNatives.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "framework/audio/SoundEngine.h"
#include "framework/locale/Localization.h"
#include "game/FriendsLeague.h"
#include "game/GameConstants.h"
#include "game/GameData.h"
#include "game/GameOptions.h"
#include "game/GameRequests.h"
#include "game/GameSession.h"
#include "game/IAppGlue.h"
#include "game/LeagueRecord.h"
#include "game/LoadedRequestRegistry.h"
#include "game/LockLevels.h"
#include "game/MarqueeLeague.h"
#include "game/MyTeamRecord.h"
#include "game/ObjectiveRecord.h"
#include "game/PopupList.h"
#include "game/ProLeagueState.h"
#include "game/ResponseDispatcher.h"
#include "game/RewardBundle.h"
#include "game/StaffData.h"
#include "game/StoreData.h"
#include "game/TrainingData.h"
#include "game/screens/LeagueMatchNatives.h"
#include "game/screens/NativeCall.h"
#include "game/screens/ScreensContext.h"
#include "game/screens/ScriptShapes.h"
#include "net/game/DownloadCache.h"
#include "net/game/DownloadTracker.h"
#include "net/game/HttpMgr.h"
#include "net/game/ServerRequestManager.h"
#include "zin/host/ZinImplementation.h"

namespace ScreenNatives {
namespace {

constexpr char kBackgroundMusic[] = "background_music.mp3";
constexpr char kLoadingMusic[] = "loading_music.mp3";
constexpr char kLegalNoticesScreen[] = "LegalNotices";
constexpr int32_t kLosingStreakPopup = 5;
// These two stand in when GetStringSize is passed a size or width of 0.
constexpr float kDefaultTextSize = 18.0f;
constexpr int32_t kDefaultTextWidth = 1000;

IScreenGlue& Glue() { return ScreensContext::Current().Glue(); }

SoundEngine* Sounds() {
    GameSession* session = GameSession::Peek();
    return session ? session->GetSoundEngine() : nullptr;
}

uint32_t SoundId(const std::string& name) {
    GameSession* session = GameSession::Peek();
    // Without a session the id is 0, so callers check for the engine, which also comes from the
    // session, before they use it.
    return session ? session->GetSoundId(name.c_str()) : 0;
}

std::string Lowered(std::string text) {
    // The character goes through unsigned char because tolower is undefined for negative values,
    // which bytes above 127 would be where char is signed.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// Sums and differences are made in 64 bits and held to the 32-bit range here, so 3000000000
// becomes 2147483647 and does not wrap to a negative number.
int32_t Clamp32(int64_t value) { return int32_t(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX)); }

// Rewards a screen is still to show, held back from the HUD's counters until it shows them.
struct PendingRewards {
    int64_t mCoins = 0;
    int64_t mPremiumCoins = 0;
    int64_t mMatchCredits = 0;
    int64_t mTrainingPoints = 0;
    int64_t mExperience = 0;
};

void AddLeagueRewards(const GameData& data, PendingRewards& pending) {
    const int32_t kind = SelectedKind();
    if (kind == kKindPro || kind == kKindEligible) {
        const ProLeagueState* state = data.GetProLeague();
        if (!state) return;
        const int32_t opponents = int32_t(state->GetOpponents().size());
        // A match index of 0 is read as the end of the round: all opponents are counted as played.
        const int32_t next = state->GetMatchIndex() == 0 ? opponents : state->GetMatchIndex();
        const int32_t interval = state->GetRewardInterval();
        const VictoryBarReward* won = state->GetWin5Reward();
        // An interval of 0 (no rewards along the bar) divides nothing.
        if (interval > 0 && next % interval == 0 && next != opponents && won) pending.mCoins += won->mNumber;
    } else if (kind == kKindMarquee) {
        const MarqueeLeague* league = data.GetMarqueeLeague();
        if (!league) return;
        const MarqueeSeason* season = league->GetCurrentSeason();
        // The cup counts only until it is marked as shown; afterwards the HUD includes its
        // rewards.
        if (const MarqueeCup* cup = season ? season->GetReceivedCup() : nullptr; cup && !cup->mbShown) {
            pending.mCoins += cup->mCoins;
            pending.mPremiumCoins += cup->mPremiumCoins;
            pending.mMatchCredits += cup->mMatchCredits;
        }
        // The finish rewards are added apart from the cup, so both may be held back at the same
        // time.
        if (league->GetFinishCoins() != 0 || league->GetFinishMatchCredits() != 0) {
            pending.mCoins += league->GetFinishCoins();
            pending.mMatchCredits += league->GetFinishMatchCredits();
        }
    }
}

// The parts add up, since a match result, a level-up and an objective may all be waiting together.
// The data is not const because the objective flag may be cleared at the end.
PendingRewards CollectPendingRewards(GameData& data) {
    PendingRewards pending;
    if (data.matchResultPending && data.GetSelectedLeague()) AddLeagueRewards(data, pending);
    if (data.levelUpPending) {
        // The order of the four level-up rewards is coins, premium coins, match credits, training
        // points.
        pending.mCoins += data.levelUpRewards[0];
        pending.mPremiumCoins += data.levelUpRewards[1];
        pending.mMatchCredits += data.levelUpRewards[2];
        pending.mTrainingPoints = data.levelUpRewards[3];
    }
    if (data.objectiveRewardPending) {
        const char* id = data.GetFirstCompletedObjectiveId();
        const ObjectiveRecord* objective = id ? data.FindObjective(id, true) : nullptr;
        // The second argument of FindObjective selects where to look; the other setting is tried
        // only when the first finds nothing.
        if (!objective && id) objective = data.FindObjective(id, false);
        if (objective) {
            pending.mCoins += objective->rewards[ObjectiveRecord::kCoins];
            pending.mPremiumCoins += objective->rewards[ObjectiveRecord::kPremiumCoins];
            pending.mMatchCredits += objective->rewards[ObjectiveRecord::kMatchCredits];
            pending.mExperience = objective->rewards[ObjectiveRecord::kExperience];
        }
        // The flag goes once no completed objective is left. It is tested after the amounts are
        // added, so this call still holds back what it has found.
        if (!data.HasCompletedObjectives()) data.objectiveRewardPending = false;
    }
    return pending;
}

ZinValue* Popup(const PopupRecord& popup, const GameData& data) {
    ScriptArray array;
    array.Int(popup.GetPopupId()).Int(popup.GetPopupNumber());
    // This popup has four elements, all others two. The extra ones are the streak multiplied by
    // each of two constants: a streak of 3 with a size of 2 gives 6. Missing friends data or
    // constants give 0.
    if (popup.GetPopupId() == kLosingStreakPopup) {
        const FriendsLeague* friends = data.GetFriendsLeague();
        const GameConstants* constants = GameConstants::GetInstance();
        const int64_t streak = friends ? friends->GetLosingStreak() : 0;
        const int64_t first = constants ? constants->GetLosingStreakSize() : 0;
        const int64_t second = constants ? constants->GetLosingStreakMatchCredits() : 0;
        array.Int(Clamp32(streak * first)).Int(Clamp32(second * streak));
    }
    return array.Make();
}

// GetLevelUpUnlockedItem's candidates of levels 1 to 5 (the item's second id).
bool IsLevelId(int32_t levelId) { return levelId >= 1 && levelId <= 5; }

// The answer has three forms. An id of 1 or more gives kind, false and that item; a level id from
// 1 to 5 gives kind, true and a random item of that level; anything else gives kind and undefined.
ZinValue* UnlockedEquipment(const LockItem& item) {
    const GameConstants* constants = GameConstants::GetInstance();
    if (item.mId >= 1) {
        const EquipmentRecord* equipment = constants ? constants->FindEquipment(int16_t(item.mId)) : nullptr;
        return ArrayOf({Integer(item.mKind), Boolean(false),
                        equipment ? ScriptShapes::Equipment(*equipment, -1, -1) : Undefined()});
    }
    if (!IsLevelId(item.mLevelId)) return ArrayOf({Integer(item.mKind), Undefined()});
    // The pick is made anew on each call, so asking twice for the same level may show two
    // different items.
    const EquipmentRecord* equipment = constants ? constants->PickRandomEquipment(int16_t(item.mLevelId)) : nullptr;
    return ArrayOf({Integer(item.mKind), Boolean(true),
                    equipment ? ScriptShapes::Equipment(*equipment, -1, -1) : Undefined()});
}

// The prices come from the store entry and the rest from its card. A missing entry or an entry
// without a card gives undefined.
ZinValue* StoreTactic(const StoreTacticItem* entry) {
    const TacticCard* card = entry ? entry->GetTactic() : nullptr;
    return card ? ScriptShapes::Tactic(*card, entry->mCoinPrice, entry->mPremiumPrice) : Undefined();
}

ZinValue* UnlockedTactic(const LockItem& item) {
    const StoreData* store = Store();
    if (item.mId >= 1) {
        return ArrayOf({Integer(item.mKind), Boolean(false), StoreTactic(store ? store->FindTacticItem(item.mId) : nullptr)});
    }
    if (!IsLevelId(item.mLevelId)) return ArrayOf({Integer(item.mKind), Undefined()});
    std::vector<const StoreTacticItem*> candidates;
    // Both tactic lists feed one set of candidates, so each matching entry has about the same
    // chance whichever list it is in. Without a store the loop does not start and the set stays
    // empty.
    for (int32_t list = 0; store && list < 2; ++list) {
        for (const auto& entry : store->GetTacticList(list)) {
            if (entry->GetTactic() && entry->GetTactic()->mLevel == item.mLevelId) candidates.push_back(entry.get());
        }
    }
    // The empty case has to be caught first, as the remainder by a size of 0 is undefined.
    const StoreTacticItem* chosen = candidates.empty() ? nullptr : candidates[size_t(rand()) % candidates.size()];
    return ArrayOf({Integer(item.mKind), Boolean(true), StoreTactic(chosen)});
}

ZinValue* UnlockedStaff(const LockItem& item) {
    const GameData* data = GameData::GetInstance();
    const StaffData* staff = data ? data->GetStaff() : nullptr;
    // The three kinds are searched in turn and the first match wins; the second element, 1, 2 or
    // 3, tells the movie which staff shape follows. When no one is found the array holds the kind
    // alone.
    if (item.mId >= 1 && staff) {
        if (const CoachStaff* coach = staff->FindCoach(item.mId))
            return ArrayOf({Integer(item.mKind), Integer(1), ScriptShapes::Staff(*coach)});
        if (const TrainerStaff* trainer = staff->FindTrainer(item.mId))
            return ArrayOf({Integer(item.mKind), Integer(2), ScriptShapes::Staff(*trainer)});
        if (const InvestorStaff* investor = staff->FindInvestor(item.mId))
            return ArrayOf({Integer(item.mKind), Integer(3), ScriptShapes::Staff(*investor)});
    }
    return ArrayOf({Integer(item.mKind)});
}

ZinValue* UnlockedTransfer(const LockItem& item) {
    const StoreData* store = Store();
    const StoreTransferItem* transfer = nullptr;
    // An exact id goes before a level id. The movie gets no flag telling which of the two found
    // the item, unlike for equipment and tactics.
    if (store && item.mId >= 1) transfer = store->FindTransferItem(item.mId);
    else if (store && IsLevelId(item.mLevelId)) transfer = store->FindTransferItemByLevelType(item.mLevelId);
    return ArrayOf({Integer(item.mKind), transfer ? ScriptShapes::TransferItem(*transfer) : Undefined()});
}

ZinValue* UnlockedLeagues(const LockLevelEntry& entry, int32_t kind) {
    const GameConstants* constants = GameConstants::GetInstance();
    ScriptArray leagues;
    // All leagues of the entry go into one flat array, five elements each, so two leagues make 10.
    // Items of another kind and unknown leagues are passed over.
    for (const LockItem& item : entry.mItems) {
        const LeagueRecord* league =
            item.mKind == LockLevels::kLeague && item.mId >= 1 && constants ? constants->FindLeague(item.mId) : nullptr;
        if (!league) continue;
        leagues.Str(league->GetLeagueType()).Str(league->GetLogo()).Int(league->GetLogoVersion()).Int(league->GetId());
        // This counts all items of the entry, not just the leagues: with two leagues and one pack
        // both groups carry 3.
        leagues.Int(int32_t(entry.mItems.size()));
    }
    return ArrayOf({Integer(kind), leagues.Size() ? leagues.Make() : Undefined()});
}

ZinValue* UnlockedPack(const LockItem& item) {
    const StoreData* store = Store();
    const StorePack* pack = store && item.mId >= 1 ? store->FindPack(item.mId) : nullptr;
    return ArrayOf({Integer(item.mKind), pack ? ScriptShapes::Pack(*pack) : Undefined()});
}

}  // namespace

int32_t LevelProgress(int32_t experience, int32_t previousExperience, int32_t maxExperience) {
    // The maximum is the last point of the level, hence the 1. With 1000 as the previous and 1999
    // as the maximum the divisor is 1000: 1500 points give 50 and 1999 give 99. An empty or
    // reversed range gives 0.
    const int64_t divisor = int64_t(maxExperience) + 1 - previousExperience;
    if (divisor <= 0) return 0;
    // The multiplication is done in 64 bits, because 32 bits would overflow from about 21 million
    // points on.
    return Clamp32((int64_t(experience) - previousExperience) * 100 / divisor);
}

// Sound and music.

ZinValue* OnPlaySound(ZinValue*, int32_t count) {
    const NativeArgs args(count);
    std::string name;
    int32_t loop = 0;
    // Both arguments are required; a call without the loop value plays nothing.
    if (!args.Text(0, &name) || !args.Int(1, &loop)) return Undefined();
    SoundEngine* sounds = Sounds();
    if (!sounds) return Undefined();
    const GameOptions& options = GameOptions::Get();
    // The music's own volume only for the name exactly as the movies write it.
    const int32_t volume = name == kBackgroundMusic ? options.mMusicVolume : options.mEffectsVolume;
    // Only the low byte of the loop value counts, so 256 means no loop. A volume option of 80 is
    // passed on as 0.8.
    sounds->Play(SoundId(Lowered(name)), nullptr, (loop & 0xFF) != 0, float(volume) / 100.0f, 0.0f, 100.0f);
    return Undefined();
}

ZinValue* OnStopSound(ZinValue*, int32_t count) {
    std::string name;
    if (!NativeArgs(count).Text(0, &name)) return Undefined();
    // The name is lowered as in OnPlaySound, so both reach the same sound id whatever case the
    // movie uses.
    if (SoundEngine* sounds = Sounds()) sounds->Stop(SoundId(Lowered(name)));
    return Undefined();
}

ZinValue* OnGetSoundOptions(ZinValue*, int32_t) {
    GameOptions& options = GameOptions::Get();
    // The flag is refreshed from the engine and stored, and OnGetMusicFromDevice returns this
    // stored value. Without an engine the last known value stays.
    if (const SoundEngine* sounds = Sounds()) options.mbMusicHeldBack = sounds->IsOtherAudioPlaying();
    return ArrayOf({Integer(options.mEffectsVolume), Integer(options.mMusicVolume), Boolean(options.mbMusicHeldBack)});
}

ZinValue* OnSetSoundVolume(ZinValue*, int32_t count) {
    int32_t volume = 0;
    // Only the option changes; OnPlaySound reads it when the next effect starts.
    if (NativeArgs(count).Int(0, &volume)) GameOptions::Get().mEffectsVolume = volume;
    return Undefined();
}

ZinValue* OnSetMusicVolume(ZinValue*, int32_t count) {
    int32_t volume = 0;
    if (!NativeArgs(count).Int(0, &volume)) return Undefined();
    GameOptions::Get().mMusicVolume = volume;
    SoundEngine* sounds = Sounds();
    // The option takes whatever integer was passed, but the engine is given only values from 0 to
    // 100. Both tracks are set, so the change is heard whichever of them is playing.
    if (sounds && volume >= 0 && volume <= 100) {
        sounds->SetVolume(SoundId(kBackgroundMusic), float(volume) / 100.0f);
        sounds->SetVolume(SoundId(kLoadingMusic), float(volume) / 100.0f);
    }
    return Undefined();
}

ZinValue* OnSetMusicFromDevice(ZinValue*, int32_t) {
    GameOptions& options = GameOptions::Get();
    options.mbMusicHeldBack = false;
    SoundEngine* sounds = Sounds();
    if (!sounds) return Undefined();
    // The order matters: other audio is stopped, the game's own sounds are resumed, and only then
    // is it asked whether other audio still plays. The loading music starts only if it does not.
    sounds->StopOtherAudio();
    sounds->ResumeAll();
    if (!sounds->IsOtherAudioPlaying())
        sounds->Play(SoundId(kLoadingMusic), nullptr, true, float(options.mMusicVolume) / 100.0f, 0.0f, 100.0f);
    return Undefined();
}

ZinValue* OnGetMusicFromDevice(ZinValue*, int32_t) { return Boolean(GameOptions::Get().mbMusicHeldBack); }

// Screens and session.

ZinValue* OnEnterScreen(ZinValue*, int32_t count) {
    std::string name;
    GameData* data = GameData::GetInstance();
    if (!data || !NativeArgs(count).Text(0, &name)) return Undefined();
    data->SetCurrentScreen(name.c_str());
    // The name is read back from the game data after it was set, so the test goes by the screen as
    // it is stored.
    if (strcmp(data->GetCurrentScreen(), kLegalNoticesScreen) == 0) Glue().AppRemoveSplash();
    return Undefined();
}

ZinValue* IsNewUser(ZinValue*, int32_t) {
    // This runs before the test for game data, so a pending landing page is passed to the glue
    // even when the answer is undefined.
    Glue().AppShowPendingLandingPage();
    GameData* data = GameData::GetInstance();
    if (!data) return Undefined();
    const bool newUser = data->newUser;
    // The flag is used up by the first call; a second one gets false. OnIsNewUser reads a separate
    // field that this call leaves alone.
    data->newUser = false;
    return Boolean(newUser);
}

ZinValue* OnIsNewUser(ZinValue*, int32_t) {
    const GameData* data = GameData::GetInstance();
    return data ? Boolean(data->newUserKept) : Undefined();
}

ZinValue* ShowPopup(ZinValue*, int32_t) {
    if (GameData* data = GameData::GetInstance()) data->popupOpen = true;
    return Undefined();
}

ZinValue* ClosePopup(ZinValue*, int32_t) {
    if (GameData* data = GameData::GetInstance()) data->popupOpen = false;
    return Undefined();
}

ZinValue* OnRestart(ZinValue*, int32_t) {
    IScreenGlue& glue = Glue();
    // The network is tested before anything is touched, so an offline restart returns false and
    // leaves the running game as it was.
    if (!glue.AppIsNetworkAvailable()) return Boolean(false);
    if (GameData* old = GameData::GetInstance()) {
        // The instance is removed before the old data is cleared and deleted, so code reached from
        // Clear or the destructor finds no game data instead of a half-dismantled one.
        GameData::SetInstance(nullptr);
        old->Clear();
        delete old;
    }
    DownloadTracker::Instance()->Reset();
    if (HttpMgr* http = HttpMgr::Instance()) http->Reset();
    // Dropped unreported; a premium credit among them ends as not answered.
    ResponseDispatcher::DropAll(GameSession::Peek());
    AssetCache::Instance()->ReloadIndex();
    // The next frame asks for the constants again.
    const std::string constants =
        GameRequests::PathOf(GameSession::kConstantsRequest, {GetAppGlue().AppGetBundleVersion()});
    // Two marks have to go, the registry's entry under the path built above and the session's flag
    // below; they belong to the old game data, which held what was loaded.
    LoadedRequestRegistry::GetInstance()->Remove(constants.c_str());
    if (GameSession* session = GameSession::Peek()) session->mbConstantsRequested = false;
    // The new data is installed after the downloads, requests and answers of the old run are
    // dropped, so none of those can be written into it. The glue's resets follow and already find
    // it in place.
    GameData::SetInstance(new GameData());
    glue.AppResetSocialSession();
    glue.AppInitNimbusUI();
    return Boolean(true);
}

ZinValue* OnResetPlayer(ZinValue*, int32_t) {
    // Pending assets are dropped before the reset is sent, while the game data stays in place,
    // unlike in OnRestart.
    AssetCache::Instance()->DropPending();
    // The path names this device's own id, never one a script passes.
    GameRequests::SendResetPlayer();
    return Undefined();
}

ZinValue* StartUpdating(ZinValue*, int32_t) {
    GameData* data = GameData::GetInstance();
    // Without enough free space nothing starts and the movie gets no sign of it here;
    // OnStartLoadingScreen is the call that reports the same test.
    if (data && GameSession::HasFreeSpace()) {
        DownloadTracker::Instance()->RestartProgress();
        data->updating = true;
    }
    return Undefined();
}

ZinValue* GetUpdatingProgress(ZinValue*, int32_t) { return Integer(DownloadTracker::Instance()->GetProgressPercent()); }

ZinValue* OnStartLoadingScreen(ZinValue*, int32_t) { return Boolean(GameSession::HasFreeSpace()); }

ZinValue* GetHistoryEvents(ZinValue*, int32_t) {
    GameData* data = GameData::GetInstance();
    // The history is given once per game data; later calls return undefined until new data is
    // installed or the flag is reset.
    if (!data || data->historyShown) return Undefined();
    ScriptArray array;
    array.Int(data->matchCreditsAward);
    // An id of -1 means no training. Both forms have four elements: credits, name, value and flag,
    // with name and value undefined in this case.
    if (data->lastTrainingId == -1) {
        array.Undef(2);
    } else {
        const TrainingData* training = data->GetTraining();
        const TrainingRecord* record = training ? training->FindTraining(data->lastTrainingId) : nullptr;
        // An id that is no longer found leaves just the name undefined; the value is still sent.
        record ? array.Str(record->GetName()) : array.Undef();
        array.Int(data->lastTrainingValue);
    }
    array.Bool(data->historyFlag);
    data->historyShown = true;
    return array.Make();
}

ZinValue* OnHUD(ZinValue*, int32_t) {
    GameData* data = GameData::GetInstance();
    const MyTeamRecord* team = data ? data->GetMyTeam() : nullptr;
    // While a login is pending the HUD gets undefined instead of counters.
    if (!team || data->loginPending) return Undefined();
    const PendingRewards pending = CollectPendingRewards(*data);
    const TrainingData* training = data->GetTraining();
    const GameConstants* constants = GameConstants::GetInstance();
    // Without constants the limit is -1, so the flag at the end is true even for 0 credits.
    const int32_t limit = constants ? constants->mMatchCreditLimit : -1;
    // With 12 credits in the data and 3 in a reward not yet shown, the HUD shows 9. The same
    // reduced number is compared with the limit at the end.
    const int32_t credits = Clamp32(int64_t(data->matchCredits) - pending.mMatchCredits);

    ScriptArray hud;
    hud.Str(team->GetName()).Add(ScriptShapes::TeamCrest(*team)).Int(team->GetRating());
    // Milliseconds are cut down to whole seconds, so 59999 is sent as 59.
    hud.Int(credits).Int(data->msToNextCredit / 1000).Int(data->level);
    // The progress uses the full experience, while the experience number further down has the
    // pending part taken off.
    hud.Int(LevelProgress(data->experience, data->previousExperience, data->maxExperience));
    hud.Int(Clamp32(int64_t(data->coins) - pending.mCoins));
    hud.Int(Clamp32(int64_t(data->premiumCoins) - pending.mPremiumCoins));
    hud.Int(Clamp32(int64_t(training ? training->GetTrainingPool() : 0) - pending.mTrainingPoints));
    hud.Int(Clamp32(int64_t(data->experience) - pending.mExperience));
    hud.Int(data->maxExperience).Int(data->staffRatingGames).Int(team->mStaffRating).Int(limit);
    hud.Bool(credits >= limit);
    return hud.Make();
}

ZinValue* OnStartMainScreen(ZinValue*, int32_t) { return Undefined(); }
ZinValue* GetScreeenStructure(ZinValue*, int32_t) { return Undefined(); }

ZinValue* OnCallRefreshUserStats(ZinValue*, int32_t) {
    GameData* data = GameData::GetInstance();
    if (data && data->userStatsRefreshDue) {
        // Once per time the dispatcher asks, not once per call.
        data->userStatsRefreshDue = false;
        GameRequests::SendRefreshUserStats();
    }
    return Undefined();
}

ZinValue* OnGetGameCredits(ZinValue*, int32_t) {
    const GameData* data = GameData::GetInstance();
    if (!data) return Undefined();
    // These are the credits as stored; pending rewards are not taken off, so the number may be
    // higher than the one in OnHUD.
    return ArrayOf({Integer(data->matchCredits), Integer(data->msToNextCredit / 1000)});
}

ZinValue* OnGetPopups(ZinValue*, int32_t count) {
    int32_t screen = 0;
    GameData* data = GameData::GetInstance();
    if (!data || !NativeArgs(count).Int(0, &screen)) return Undefined();
    PopupList& popups = data->EnsurePopupList();
    // The list is brought up to date for the screen before it is read, since the loop works on its
    // entries.
    popups.UpdateForScreen(screen);
    ScriptArray list;
    for (const auto& popup : popups.GetEntries()) {
        const int32_t remaining = popup->GetPType();
        // A positive number is how many more times the popup is listed: 2 gives two showings and
        // ends at 0. The value -1 passes once, and 0 or anything below -1 is skipped.
        if (popup->GetScreenId() != screen || (remaining <= 0 && remaining != -1)) continue;
        list.Add(Popup(*popup, *data));
        // A popup at -1 goes to -2 and is not listed again.
        popup->SetPType(remaining - 1);
    }
    return list.Make();
}

// Rewards.

ZinValue* GetFreeItems(ZinValue*, int32_t) {
    GameData* data = GameData::GetInstance();
    // The popped bundle belongs to this call. Reward copies it into the array and collects it, and
    // the bundle is deleted on return.
    std::unique_ptr<RewardBundle> bundle = data ? data->PopRewardBundle(1) : nullptr;
    return bundle ? ScriptShapes::Reward(*bundle) : Undefined();
}

ZinValue* CloseFreeItems(ZinValue*, int32_t) {
    if (GameData* data = GameData::GetInstance()) {
        // The title override is cleared together with the two flags, so the next bundle is shown
        // under its own name again.
        data->freeItemsPending = false;
        data->freeItemsShown = false;
        data->rewardTitleOverride = false;
    }
    return Undefined();
}

ZinValue* GetLevelUpUnlockedItem(ZinValue*, int32_t count) {
    int32_t level = 0;
    if (!NativeArgs(count).Int(0, &level)) return Undefined();
    const LockLevelEntry* entry = LockLevels::GetInstance()->FindEntryByLevel(level);
    if (!entry || entry->mItems.empty()) return Undefined();
    // The first item decides the form of the answer, and the first element is its kind in every
    // case. Further items of the entry count only for leagues.
    const LockItem& item = entry->mItems.front();
    switch (item.mKind) {
        case LockLevels::kFormation: {
            const GameConstants* constants = GameConstants::GetInstance();
            const TeamFormation* formation = constants ? constants->FindFormation(item.mId) : nullptr;
            return ArrayOf({Integer(item.mKind), formation ? Text(formation->GetName()) : Undefined()});
        }
        case LockLevels::kEquipment:
            return UnlockedEquipment(item);
        case LockLevels::kTactic:
            return UnlockedTactic(item);
        case LockLevels::kStaff:
            return UnlockedStaff(item);
        case LockLevels::kTransfer:
            return UnlockedTransfer(item);
        case LockLevels::kLeague:
            // The whole entry is passed here, because one level may unlock several leagues at
            // once.
            return UnlockedLeagues(*entry, item.mKind);
        case LockLevels::kItem:
            return UnlockedPack(item);
        default:
            return ArrayOf({Integer(item.mKind)});
    }
}

ZinValue* GetLevelUpData(ZinValue*, int32_t) {
    const GameData* data = GameData::GetInstance();
    if (!data) return Undefined();
    const int32_t* rewards = data->levelUpRewards;
    // The order is the one CollectPendingRewards uses: coins, premium coins, match credits,
    // training points.
    return ArrayOf({Integer(rewards[0]), Integer(rewards[1]), Integer(rewards[2]), Integer(rewards[3])});
}

ZinValue* GetComingBackHook(ZinValue*, int32_t) {
    GameData* data = GameData::GetInstance();
    const ComingBackHook* hook = data ? data->GetClaimedAward() : nullptr;
    if (!hook) return Undefined();
    data->comingBackPending = false;
    // The array is built before the claimed award is replaced with null, as the hook must not be
    // read after that. The third value goes before the second, which is the order the movie
    // receives.
    ZinValue* result = ArrayOf({Integer(hook->GetFirstValue()), Integer(hook->GetThirdValue()),
                                Integer(hook->GetSecondValue()), Text(hook->GetText())});
    data->SetClaimedAward(nullptr, false);
    return result;
}

// Texts and device.

ZinValue* GetStringSize(ZinValue*, int32_t count) {
    const NativeArgs args(count);
    // Arguments 1 to 6 must be present, but the text at 0 is not checked. A value that cannot be
    // read leaves the default set below, such as an empty text.
    for (int32_t i = 1; i <= 6; ++i) {
        if (!args.Has(i)) return Undefined();
    }
    std::string text, font;
    float size = 0.0f;
    bool bold = false;
    int32_t style = 0, firstLine = 0, width = 0;
    args.Text(0, &text);
    args.Number(1, &size);
    args.Text(2, &font);
    args.Bool(3, &bold);
    args.Int(4, &style);
    args.Int(5, &firstLine);
    args.Int(6, &width);
    // A size of 0 is measured at 18 and a width of 0 wraps at 1000, which also covers values that
    // could not be read.
    if (size == 0.0f) size = kDefaultTextSize;
    if (width == 0) width = kDefaultTextWidth;
    int32_t measuredWidth = 0, measuredHeight = 0;
    // The flag and the two integers fill the host's wrap, style and first-line words in order.
    QZMZinManager::ZinImplementation::MeasureString(font.c_str(), size, text.c_str(), &measuredWidth, &measuredHeight,
                                                    bold ? 1 : 0, style, float(width), firstLine);
    return ArrayOf({Integer(measuredWidth), Integer(measuredHeight)});
}

ZinValue* GetSeconds1970(ZinValue*, int32_t) {
    const double seconds =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    char text[64];
    // The time goes out as text with six decimals, which keeps the fraction: one and a half
    // seconds would read 1.500000.
    std::snprintf(text, sizeof(text), "%f", seconds);
    return Text(text);
}

ZinValue* GetBetterThan3G(ZinValue*, int32_t) { return Boolean(Glue().AppIsBetterThan3G()); }

ZinValue* GetAppVersion(ZinValue*, int32_t) { return Text(GetAppGlue().AppGetBundleVersion()); }

ZinValue* GetStringByStringID(ZinValue*, int32_t count) {
    std::string id;
    const Localization* localization = Localization::Instance();
    if (!localization || !NativeArgs(count).Text(0, &id)) return Undefined();
    const char* text = localization->GetString(id.c_str());
    // An unknown id gives undefined and not the id itself, so the movie can tell that the text is
    // missing.
    return text ? Text(text) : Undefined();
}

ZinValue* GetLanguageID(ZinValue*, int32_t) { return Text(Localization::GetLanguageCode()); }

}  // namespace ScreenNatives
