/*
 * Turns the game's live state into plain text, one "path.name: value" line per fact, and compares
 * such text with golden files on disk. DumpGameState hands one Dumper down a tree of functions
 * that each print one kind of record, and nested records are told apart by the dotted prefix the
 * Dumper carries. Records tied to a container key are sorted where the code gathers keys first,
 * while lists keep their own order, so a change of order shows up as a difference. Many parts are
 * printed only when they exist or hold something, so a missing line is itself information.
 * DumpEvents does the same for recorded calls, and ExpectGolden either compares a text or, when
 * told to by an environment variable, rewrites the file. Any change to wording, spacing or order
 * here changes the text that the golden files have to match.
 */
#include "tests/game/support/GameDump.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "game/GameConstants.h"
#include "game/GameData.h"
#include "game/GameSession.h"
#include "game/LockLevels.h"
#include "tests/game/support/GameRecorders.h"
#include "tests/support/TestSupport.h"

namespace QZTest {
namespace {

// Collects the report text and keeps the current path. Push and Pop must pair up on each way out
// of a block, including a continue, because a prefix left behind would be glued to the lines that
// follow.
class Dumper {
public:
    // The value is written as it stands, without escaping, so a value holding a line break spreads
    // over several lines of the report.
    void Line(const std::string& name, const std::string& value) { mOut << mPrefix << name << ": " << value << "\n"; }
    void Line(const std::string& name, long long value) { Line(name, std::to_string(value)); }
    // Flag exists beside Line because a bool given to Line would turn into a number and print 1 or
    // 0 instead of true or false.
    void Flag(const std::string& name, bool value) { Line(name, value ? "true" : "false"); }
    // A null pointer prints as a pair of quotes, the same as an empty string, so the report does
    // not tell the two apart. The quotes make leading and trailing spaces visible.
    void Text(const std::string& name, const char* value) { Line(name, "\"" + std::string(value ? value : "") + "\""); }
    // The full old prefix is saved, not just the added part, so Pop restores it without any
    // cutting. With the prefix "data." a Push of "store" gives "data.store.", and Pop brings back
    // "data.".
    void Push(const std::string& prefix) { mStack.push_back(mPrefix); mPrefix += prefix + "."; }
    // Needs an earlier Push that is still open: back() and pop_back() on an empty stack are
    // undefined behaviour.
    void Pop() { mPrefix = mStack.back(); mStack.pop_back(); }
    std::string Take() { return mOut.str(); }

private:
    std::ostringstream mOut;
    std::string mPrefix;
    std::vector<std::string> mStack;
};

// Prints one card under whatever prefix the caller has pushed; it adds none of its own. Both the
// owned cards and the tactic offers of the store go through here, so a line added here appears in
// both places.
void DumpTacticCard(Dumper& d, const TacticCard& card) {
    d.Line("id", card.mId);
    d.Text("idText", card.GetTextId());
    d.Text("inventoryId", card.GetInventoryId());
    d.Line("type", card.mType);
    d.Line("quantity", card.mQuantity);
    d.Line("level", card.mLevel);
    d.Line("pictureVersion", card.mPictureVersion);
    d.Line("schemeVersion", card.mSchemeVersion);
    d.Line("ch", card.mCh);
    d.Line("aby", card.mAby);
    d.Line("otx", card.mOtx);
    d.Flag("abys", card.mbAbys);
    d.Flag("off", card.mbOff);
    d.Line("salePrice", card.mSalePrice);
    d.Text("text", card.GetText());
    d.Text("name", card.GetName());
    d.Text("picture", card.GetPicture());
    d.Text("schemePicture", card.GetSchemePicture());
}

// Prints one player under the prefix set by DumpTeam. Related values share a line, which keeps a
// squad readable and makes a golden difference point to a group of values, not to a single one.
void DumpPlayer(Dumper& d, const PlayerRecord& p) {
    d.Line("id", std::string("\"") + p.GetId() + "\" #" + std::to_string(p.GetNumericId()) + " " +
                     p.GetPositionCode() + " kind " + std::to_string(p.GetKind()) + " slot " +
                     std::to_string(p.GetSlot()));
    d.Line("names", std::string("\"") + p.GetFirstName() + "\" \"" + p.GetSurname() + "\" \"" +
                        p.GetCommonName() + "\"");
    // The words at the end appear only for the unusual case: "out", "boosted", and "ineligible"
    // when IsEligible is false. A player with none of them ends right after the two numbers.
    d.Line("ratings", "rt " + std::to_string(p.GetRating()) + " br " + std::to_string(p.GetBaseRating()) +
                          (p.IsOutOfPosition() ? " out" : "") + (p.IsEligible() ? "" : " ineligible") +
                          (p.IsBoosted() ? " boosted" : ""));
    std::string attributes;
    // Each attribute reads as value+boost in index order, so values 70 and 65 with boosts 3 and 0
    // start the line with "70+3 65+0". The boost is printed beside the attribute, not added to it.
    for (int i = 0; i < kAttributeCount; ++i) {
        attributes += (i ? " " : "") + std::to_string(p.GetAttribute(i)) + "+" + std::to_string(p.GetBoost(i));
    }
    d.Line("attributes", attributes);
    d.Line("nation", std::to_string(p.GetNationId()) + " \"" + p.GetNationName() + "\" " + p.GetFlagPicture());
    d.Line("club", std::string("\"") + p.GetClubName() + "\" league \"" + p.GetLeagueName() + "\" " +
                       p.GetLeagueId() + " " + p.GetLeagueLogo());
    d.Line("picture", std::string(p.GetPicture()) + " v" + std::to_string(p.mPictureVersion));
    d.Line("equipment", p.GetEquipment() ? p.GetEquipment()->GetInventoryId() : "none");
    // The worn equipment is shown twice on purpose of identity: its inventory id on the line
    // before, and here its mId, added only when the player wears something.
    d.Line("card", "rr " + std::to_string(p.GetRr()) + " sale " + std::to_string(p.GetSalePrice()) + " lch " +
                       std::to_string(p.mLch) + (p.mbBch ? " bch" : "") + (p.mbHch ? " hch" : "") + " versions " +
                       std::to_string(p.mNationPictureVersion) + "/" + std::to_string(p.mLeagueLogoVersion) +
                       (p.GetEquipment() ? " worn id " + std::to_string(p.GetEquipment()->mId) : ""));
}

// Joins the numeric ids with single spaces in list order, so 7, 3 and 12 give "7 3 12" and an
// empty list gives an empty value. The pointers are followed unchecked, so the list must hold no
// null.
std::string Ids(const std::vector<PlayerRecord*>& list) {
    std::string ids;
    for (const PlayerRecord* p : list) ids += (ids.empty() ? "" : " ") + std::to_string(p->GetNumericId());
    return ids;
}

// Prints one item as two lines named after its inventory id, the second with ".looks" added. The
// caller's prefix tells where the item lives: the team's inventory, a store offer or the
// constants.
void DumpEquipment(Dumper& d, const EquipmentRecord& e) {
    std::string boosts;
    // Each boost reads index:name=amount, so a boost of 5 at index 2 starts with "2:" and ends
    // with "=5". An item without boosts prints an empty pair of brackets.
    for (const EquipmentBoost& b : e.GetBoosts())
        boosts += (boosts.empty() ? "" : " ") + std::to_string(b.mIndex) + ":" + b.GetName() + "=" + std::to_string(b.mAmount);
    d.Line(e.GetInventoryId(), "id " + std::to_string(e.mId) + " \"" + e.GetName() + "\" type " +
                                   std::to_string(e.mTypeId) + " level " + std::to_string(e.mLevelId) + " uses " +
                                   std::to_string(e.mUses) + " price " + std::to_string(e.mSalePrice) + " [" + boosts + "]");
    d.Line(std::string(e.GetInventoryId()) + ".looks", std::string("\"") + e.GetTypeName() + "\" \"" + e.GetLevelName() + "\" " +
                                                          e.GetPicture() + " v" + std::to_string(e.mPictureVersion) + " " +
                                                          e.GetIcon() + " v" + std::to_string(e.mIconVersion));
}

// Decides whether DumpStore runs at all. Whatever is missing from these checks cannot bring the
// store into the report on its own: a store where just the refresh start is set counts as empty. A
// new list printed by DumpStore needs a check here too, or a store holding nothing else would stay
// out of the text.
bool StoreIsEmpty(const StoreData& s) {
    // Transfers, equipment and tactics come in two lists each, numbered 0 and 1, the same numbers
    // that DumpStore prints in the brackets.
    for (int list = 0; list < 2; ++list) {
        if (!s.GetTransferList(list).empty() || !s.GetEquipmentList(list).empty() || !s.GetTacticList(list).empty())
            return false;
    }
    return s.GetCategories().empty() && s.GetMatchCreditList().empty() && s.GetRouletteTicketList().empty() &&
           s.GetPackList().empty() && s.GetPromos().empty() && s.GetRefreshInterval() == 0 && s.GetCurrentCategory() == 0;
}

// Prints the store under its own prefix, inside the "data" block opened by DumpGameData, so its
// lines begin with "data.store.". The caller has already ruled out an empty store.
void DumpStore(Dumper& d, const StoreData& s) {
    d.Push("store");
    d.Line("currentCategory", s.GetCurrentCategory());
    for (const auto& c : s.GetCategories())
        d.Line("category[" + std::to_string(c->mId) + "]", "\"" + std::string(c->GetName()) + "\" " + c->GetPicture() + " v" +
                                                           std::to_string(c->mPictureVersion) + (c->mbPromo ? " promo" : "") +
                                                           (c->mbLocked ? " locked" : "") + " \"" + c->GetDescription() + "\"");
    // The text common to the offers that are StoreItems: transfers, catalogue items, packs and
    // promos. Each caller appends its own values after it, so a change here shifts all four kinds
    // of line. Prices read coins/premium, so 500 coins and 0 premium print "500/0".
    auto item = [](const StoreItem& i) {
        return std::string(i.GetIdText()) + " #" + std::to_string(i.GetId()) + " \"" + i.GetName() + "\" price " +
               std::to_string(i.mCoinPrice) + "/" + std::to_string(i.mPremiumPrice) + " images " + i.GetSmallImage() + " v" +
               std::to_string(i.mSmallImageVersion) + " " + i.GetPicture() + " v" + std::to_string(i.mPictureVersion) +
               " texts \"" + i.GetShortText() + "\" \"" + i.GetDescription() + "\"";
    };
    for (int list = 0; list < 2; ++list) {
        for (const auto& t : s.GetTransferList(list))
            d.Line("transfer[" + std::to_string(list) + "]", item(*t) + " levelType " + std::to_string(t->mLevelType));
        for (const auto& e : s.GetEquipmentList(list)) {
            d.Line("equipment[" + std::to_string(list) + "]",
                   "level " + std::to_string(e->mLevel) + " price " + std::to_string(e->mCoins) + "/" +
                       std::to_string(e->mPremium) + (e->mbPromo ? " promo" : "") + (e->mbLocked ? " locked" : ""));
            // An offer may carry no equipment record; then just the price line appears. Otherwise
            // the record gets a nested prefix such as "data.store.equipment[0].". Items of the
            // same list share that prefix and are told apart by the inventory id that
            // DumpEquipment uses as the line name.
            if (e->GetEquipment()) {
                d.Push("equipment[" + std::to_string(list) + "]");
                DumpEquipment(d, *e->GetEquipment());
                d.Pop();
            }
        }
        // Offers of one list share the prefix "tactic[0]" or "tactic[1]", so their order in the
        // report is what separates them. The price line comes first for each offer and marks where
        // the next one starts.
        for (const auto& t : s.GetTacticList(list)) {
            d.Push("tactic[" + std::to_string(list) + "]");
            d.Line("price", std::to_string(t->mCoinPrice) + "/" + std::to_string(t->mPremiumPrice) + (t->mbPromo ? " promo" : ""));
            if (t->GetTactic()) DumpTacticCard(d, *t->GetTactic());
            d.Pop();
        }
    }
    // Match credits and roulette tickets have the same item type, so one lambda prints both and
    // just the line name differs.
    auto catalogue = [&](const char* name, const StoreCatalogItem& c) {
        d.Line(name, item(c) + " catalogue " + std::to_string(c.mCatalogueId) + " quantity " + std::to_string(c.mQuantity) +
                         (c.mbPromo ? " promo" : "") + (c.mbLocked ? " locked" : ""));
    };
    for (const auto& c : s.GetMatchCreditList()) catalogue("matchCredit", *c);
    for (const auto& c : s.GetRouletteTicketList()) catalogue("rouletteTicket", *c);
    for (const auto& p : s.GetPackList()) {
        std::string content;
        // Every slot up to kSlots is printed, used or not, as three values joined by colons. Slots
        // holding 1, 2, 3 and 0, 0, 0 give "1:2:3 0:0:0", so the position in the brackets is the
        // slot number.
        for (int32_t slot = 0; slot < StorePack::kSlots; ++slot)
            content += (slot ? " " : "") + std::to_string(p->GetContentValueA(slot)) + ":" +
                       std::to_string(p->GetContentValueB(slot)) + ":" + std::to_string(p->GetContentValueC(slot));
        d.Line("pack", item(*p) + " lock " + std::to_string(p->mLockLevel) + " [" + content + "]");
    }
    for (const auto& [key, p] : s.GetPromos())
        d.Line("promo", item(*p) + " type " + p->GetType() + " screens " + std::to_string(p->GetScreenCount()) +
                            " expires " + std::to_string(p->GetExpires()));
    d.Line("refresh", std::to_string(s.GetRefreshInterval()) + "s start " + std::to_string(s.GetRefreshStart()));
    d.Pop();
}

// Prints a team under the caller's prefix. It serves league teams, the user's own team, the
// current opponent and marquee fixture opponents; what only the user's own team has is added by
// DumpGameData afterwards.
void DumpTeam(Dumper& d, const TeamRecord& t) {
    d.Line("name", std::string("\"") + t.GetName() + "\" id " + t.GetTeamId());
    d.Line("ratings", "rt " + std::to_string(t.GetRating()) + " tl " + std::to_string(t.GetTalent()) + " tr " +
                          std::to_string(t.GetTraining()) + " lines " + std::to_string(t.mDefenceRating) + "/" +
                          std::to_string(t.mMidfieldRating) + "/" + std::to_string(t.mAttackRating));
    std::string crest;
    // One picture:version:colour group for each crest layer, in layer order and without names, so
    // the place in the line tells the layer.
    for (int i = 0; i < TeamRecord::kLayers; ++i)
        crest += (i ? " " : "") + std::string(t.GetPicture(i)) + ":" + std::to_string(t.GetPictureVersion(i)) + ":" +
                 std::to_string(t.GetColour(i));
    d.Line("crest", crest);
    d.Line("formation", t.GetFormation() ? t.GetFormation()->GetName() : "none");
    d.Line("ownTactic", t.GetOwnTactic() ? t.GetOwnTactic()->GetTextId() : "none");
    std::vector<int32_t> ids;
    // The ids are gathered and sorted so that the report does not depend on the order in which the
    // map hands out its entries. Players 30, 4 and 12 are printed as 4, 12 and 30.
    for (const auto& [id, player] : t.GetPlayerMap()) ids.push_back(id);
    std::sort(ids.begin(), ids.end());
    d.Line("players", (long long)ids.size());
    for (int32_t id : ids) {
        d.Push("player[" + std::to_string(id) + "]");
        // The result is dereferenced at once, which relies on FindPlayer finding each id that
        // GetPlayerMap has just listed.
        DumpPlayer(d, *t.FindPlayer(id));
        d.Pop();
    }
    // Unlike the sorted player blocks above, this line keeps the order of GetPlayers. Two players
    // swapping places therefore change this line even though their own blocks stay the same.
    std::string pitch;
    for (const PlayerRecord* p : t.GetPlayers()) pitch += (pitch.empty() ? "" : " ") + std::to_string(p->GetNumericId());
    d.Line("pitch", pitch);
}

// Prints a league and, in full, each of its teams. DumpConstants is the caller; other places that
// refer to a league print just its id.
void DumpLeague(Dumper& d, const LeagueRecord& l) {
    d.Line("id", std::to_string(l.GetId()) + " \"" + l.GetName() + "\" type " + l.GetLeagueType() + " kind " +
                     std::to_string(l.GetKind()) + " status " + std::to_string(l.GetStatus()));
    d.Line("country", std::to_string(l.GetCountryId()) + " \"" + l.GetCountry() + "\" code " + l.GetLeagueCode() +
                          " rn \"" + l.GetRn() + "\"");
    // The team count here is the number the league record states, while the "teams" line below
    // gives the size of the list it holds. Both are printed, so a league known by its count but
    // without loaded teams can be recognised.
    d.Line("counts", "teams " + std::to_string(l.GetTeamCount()) + " rewards " + std::to_string(l.GetRewardCount()) +
                         " level " + std::to_string(l.GetLevel()) + " bg " + std::to_string(l.GetBackgroundIndex()) +
                         (l.IsNew() ? " new" : ""));
    d.Line("pictures", std::string(l.GetLogo()) + " v" + std::to_string(l.GetLogoVersion()) + " " + l.GetCupPicture() +
                           " v" + std::to_string(l.GetCupPictureVersion()));
    d.Line("teams", (long long)l.GetTeams().size());
    for (size_t i = 0; i < l.GetTeams().size(); ++i) {
        d.Push("team[" + std::to_string(i) + "]");
        DumpTeam(d, *l.GetTeams()[i]);
        d.Pop();
    }
}

// Prints everything reachable from the GameData object under "data". The parameter is not const
// because two of the queues can be read only by taking entries out and putting them back; once the
// function returns they hold the same entries in the same order.
void DumpGameData(Dumper& d, GameData& g) {
    d.Push("data");
    d.Line("coins", g.coins);
    d.Line("premiumCoins", g.premiumCoins);
    d.Line("matchCredits", g.matchCredits);
    d.Line("matchCreditsAward", g.matchCreditsAward);
    d.Line("lastCollectedMatchCredits", g.lastCollectedMatchCredits);
    d.Line("staffRatingGames", g.staffRatingGames);
    d.Line("msToNextCredit", g.msToNextCredit);
    d.Line("level", g.level);
    d.Line("experience", g.experience);
    d.Line("maxExperience", g.maxExperience);
    d.Line("previousExperience", g.previousExperience);
    d.Line("newObjectiveCount", g.newObjectiveCount);
    d.Line("latticeId", g.latticeId);
    d.Line("matchTrainingPoints", g.matchTrainingPoints);
    d.Line("unseenObjectiveCount", g.unseenObjectiveCount);
    d.Line("awardAmount", g.awardAmount);
    d.Flag("newUser", g.newUser);
    d.Line("levelUpRewards", std::to_string(g.levelUpRewards[0]) + " " + std::to_string(g.levelUpRewards[1]) + " " +
                                 std::to_string(g.levelUpRewards[2]) + " " + std::to_string(g.levelUpRewards[3]));
    d.Line("lastTrainingValue", g.lastTrainingValue);
    d.Line("lastTrainingId", g.lastTrainingId);
    d.Line("pendingRewardScreens", g.pendingRewardScreens);
    d.Line("bestTeamNation", g.bestTeamNation);
    d.Line("collectedLosingStreakRewards", g.collectedLosingStreakRewards);
    d.Flag("staffReady", g.staffReady);

    // A snapshot of the pending and popup flags, with each value copied at this point. A new flag
    // has to be added here by hand to be seen in the report.
    const std::pair<const char*, bool> flags[] = {
        {"manageTeamFormationsPending", g.manageTeamFormationsPending},
        {"manageTeamTransfersPending", g.manageTeamTransfersPending},
        {"loginPending", g.loginPending},
        {"startDataRequested", g.startDataRequested},
        {"proLeagueLoading", g.proLeagueLoading},
        {"leagueTeamsPending", g.leagueTeamsPending},
        {"marqueePending", g.marqueePending},
        {"claimResetPending", g.claimResetPending},
        {"claimResetShown", g.claimResetShown},
        {"waitingForScreen", g.waitingForScreen},
        {"newObjectivePopup", g.newObjectivePopup},
        {"completedObjectivePending", g.completedObjectivePending},
        {"levelUpPending", g.levelUpPending},
        {"newObjectivesKnown", g.newObjectivesKnown},
        {"newObjectivesToAnnounce", g.newObjectivesToAnnounce},
        {"updating", g.updating},
        {"popupOpen", g.popupOpen},
        {"hudRefreshRequested", g.hudRefreshRequested},
        {"seasonCupsPending", g.seasonCupsPending},
        {"freeItemsPending", g.freeItemsPending},
        {"freeItemsReceived", g.freeItemsReceived},
        {"freeItemsShown", g.freeItemsShown},
        {"opponentTeamPending", g.opponentTeamPending},
        {"objectiveRewardPending", g.objectiveRewardPending},
        {"historyFlag", g.historyFlag},
        {"storeEquipmentRefreshing", g.storeEquipmentRefreshing},
        {"comingBackPending", g.comingBackPending},
        {"serverMessagesPending", g.serverMessagesPending},
        {"matchResultPending", g.matchResultPending},
        {"marqueeFinishedPopup", g.marqueeFinishedPopup},
        {"sellingEquipment", g.sellingEquipment},
        {"remindMatchCredits", g.remindMatchCredits},
        {"buyInProgress", g.buyInProgress},
        {"keepEquipmentEdit", g.keepEquipmentEdit},
        {"showDailyBonus", g.showDailyBonus},
        {"spinInProgress", g.spinInProgress},
        {"rewardTitleOverride", g.rewardTitleOverride},
        {"cancelProLeagueSelect", g.cancelProLeagueSelect},
        {"userStatsRefreshDue", g.userStatsRefreshDue},
        {"historyShown", g.historyShown},
    };
    std::string set;
    // Just the names of the flags that are true are joined into one line, in table order. A flag
    // added to the table leaves a golden text unchanged for as long as it is false in that state.
    for (const auto& [name, value] : flags) {
        if (value) set += (set.empty() ? "" : " ") + std::string(name);
    }
    d.Line("flagsSet", set);

    std::string pending;
    // Lists the request ids that are not done yet. With ids 3 and 8 open the line reads "3 8", and
    // with nothing open the value is empty.
    for (int id = 0; id < GameData::kRequestIdCount; ++id) {
        if (!g.IsRequestDone(id)) pending += (pending.empty() ? "" : " ") + std::to_string(id);
    }
    d.Line("pendingRequests", pending);
    d.Text("userId", g.GetUserId());
    // Only the presence of a session key is printed, so the key does not get into a golden file
    // and a different key gives the same text.
    d.Line("sessionKey", g.HasSessionKey() ? "<set>" : "<none>");
    d.Flag("loggedIn", g.IsLoggedIn());
    d.Text("currentScreen", g.GetCurrentScreen());
    d.Text("previousScreen", g.GetPreviousScreen());
    d.Text("rouletteSource", g.GetRouletteSource());
    d.Text("pendingTacticId", g.GetPendingTacticId());

    d.Line("tacticCards", (long long)g.GetTacticCards().size());
    for (size_t i = 0; i < g.GetTacticCards().size(); ++i) {
        d.Push("tacticCard[" + std::to_string(i) + "]");
        DumpTacticCard(d, *g.GetTacticCards()[i]);
        d.Pop();
    }
    d.Line("serverMessages", (long long)g.GetServerMessageCount());
    for (size_t i = 0; i < g.GetServerMessageCount(); ++i) {
        const ServerMessage& m = *g.GetServerMessage(i);
        d.Line("serverMessage[" + std::to_string(i) + "]", std::string(m.GetId()) + " \"" + m.GetMessage() + "\"" +
                                                           (m.IsUpdate() ? " update" : "") + (m.IsEnd() ? " end" : ""));
    }
    // The count line is left out when there are no awards, so states without awards carry no trace
    // of this block.
    if (g.GetFreeItemAwardCount() > 0) d.Line("freeItemAwards", (long long)g.GetFreeItemAwardCount());
    // Each round removes one award and adds one, so the count in the condition stays the same and
    // the queue makes exactly one full turn: A B C becomes B C A, then C A B, then A B C again.
    // Leaving the loop early would leave the queue rotated.
    for (size_t i = 0; i < g.GetFreeItemAwardCount(); ++i) {
        // Walk the awards by taking each out and putting it back at the end.
        const FreeItemAward* a = g.GetFirstFreeItemAward();
        // The award is rebuilt field by field, since only a plain pointer to the first one is
        // available and it must be read before the removal below. A field added to FreeItemAward
        // has to be copied here as well, or dumping the state would drop it from the live queue.
        auto copy = std::make_unique<FreeItemAward>();
        copy->SetKind(a->GetKind());
        copy->SetItemId(a->GetItemId());
        copy->SetCount(a->GetCount());
        std::string line = std::to_string(a->GetKind()) + " \"" + a->GetItemId() + "\" x" + std::to_string(a->GetCount());
        if (const ComingBackHook* h = a->GetHook()) {
            line += " hook " + std::to_string(h->GetFirstValue()) + " " + std::to_string(h->GetSecondValue()) + " " +
                    std::to_string(h->GetThirdValue()) + " \"" + h->GetText() + "\"";
            // SetHook takes ownership, so the new award gets its own copy of the hook and does not
            // share the one held by the award about to be removed.
            copy->SetHook(std::make_unique<ComingBackHook>(*h));
        }
        d.Line("freeItemAward[" + std::to_string(i) + "]", line);
        g.RemoveFirstFreeItemAward();
        g.AddFreeItemAward(std::move(copy));
    }
    // Open and completed objectives have the same form, so one loop prints both and the name in
    // the pair becomes the prefix, as in "data.objective[0]." and "data.completedObjective[0].".
    const std::pair<const char*, const std::vector<GameData::ObjectivePtr>*> objectiveLists[] = {
        {"objective", &g.GetObjectives()}, {"completedObjective", &g.GetCompletedObjectives()}};
    for (const auto& [name, list] : objectiveLists) {
        for (size_t i = 0; i < list->size(); ++i) {
            const ObjectiveRecord& o = *(*list)[i];
            d.Push(std::string(name) + "[" + std::to_string(i) + "]");
            d.Line("id", std::string("\"") + o.GetId() + "\" " + o.GetType() + " \"" + o.GetTitle() + "\"");
            d.Text("text", o.GetText());
            d.Text("hint", o.GetHint());
            d.Line("progression", std::to_string(o.progression) + "/" + std::to_string(o.maxProgression) +
                                      (o.isNew ? " new" : "") + (o.completed ? " completed" : "") +
                                      (o.rewardsPaid ? " paid" : ""));
            d.Line("picture", std::string("\"") + o.GetPicture() + "\" v" + std::to_string(o.pictureVersion));
            d.Line("rewards", std::to_string(o.rewards[0]) + " " + std::to_string(o.rewards[1]) + " " +
                                  std::to_string(o.rewards[2]) + " " + std::to_string(o.rewards[3]));
            d.Pop();
        }
    }
    for (size_t i = 0; i < g.GetNewObjectiveIds().size(); ++i)
        d.Text("newObjectiveId[" + std::to_string(i) + "]", g.GetNewObjectiveIds()[i].c_str());
    for (int32_t queue = 0; queue < GameData::kBundleQueues; ++queue) {
        // As with the awards, the size is the same at each check because the bundle popped in a
        // round is pushed back at its end. Nothing may leave the body between the two steps: the
        // bundle is owned by the local pointer meanwhile and would be destroyed with it.
        for (size_t i = 0; i < g.GetRewardBundleCount(queue); ++i) {
            // Walk the queue by taking each bundle out and putting it back at the end.
            std::unique_ptr<RewardBundle> bundle = g.PopRewardBundle(queue);
            const RewardBundle& b = *bundle;
            d.Push("bundle[" + std::to_string(queue) + "][" + std::to_string(i) + "]");
            d.Line("summary", "\"" + std::string(b.GetName()) + "\" items " + std::to_string(b.GetItemCount()) + " last " +
                                  std::to_string(b.GetLastKind()) + " premium " + std::to_string(b.GetPremiumCoins()) +
                                  " gold " + std::to_string(b.GetGoldCoins()) + " credits " +
                                  std::to_string(b.GetMatchCredits()));
            // Each entry brings its own leading space, so after the ": " of the line a filled
            // bundle shows two spaces before the first entry. The kinds are printed one after
            // another, not in the order in which the bundle received them.
            std::string contents;
            for (const auto& t : b.GetTrainings()) contents += " training:" + std::to_string(t->GetId()) + "+" + std::to_string(t->GetBooster());
            for (const auto& p : b.GetPlayers()) contents += std::string(" player:") + p->GetId();
            for (const auto& c : b.GetTactics()) contents += std::string(" tactic:") + c->GetTextId();
            for (const auto& e : b.GetEquipment()) contents += " equipment:" + std::to_string(e->mId);
            for (const auto& t : b.GetTickets()) contents += std::string(" ticket:") + t->GetId() + "/" + std::to_string(t->GetType());
            d.Line("contents", contents);
            d.Pop();
            g.PushRewardBundle(std::move(bundle), queue);
        }
    }
    // The user's team is a TeamRecord with additions: DumpTeam prints the common part, and the
    // lines after it, still under "myTeam", print the rest.
    if (const MyTeamRecord* team = g.GetMyTeam()) {
        d.Push("myTeam");
        DumpTeam(d, *team);
        d.Line("mentality", std::to_string(team->mMentalityId) + " " + std::to_string(team->mMentalityPercent) +
                                " formationIndex " + std::to_string(team->mFormationIndex) + " staffRating " +
                                std::to_string(team->mStaffRating));
        d.Line("bench", Ids(team->GetBench()));
        std::string reserves;
        // An empty slot prints "-", which keeps the later ones in place: players 11 and 42 in
        // slots 0 and 2 of three read "11 - 42".
        for (int i = 0; i < MyTeamRecord::kReserveSlots; ++i)
            reserves += (i ? " " : "") + (team->GetReserve(i) ? std::to_string(team->GetReserve(i)->GetNumericId()) : "-");
        d.Line("reserves", reserves);
        d.Line("notReserved", Ids(team->GetNotReserved()));
        // Prints the position lists 0 to 3. The returned pointer is followed unchecked, so each of
        // these four kinds must have a list, even if it is empty.
        for (int kind = 0; kind < 4; ++kind) d.Line("positionList[" + std::to_string(kind) + "]", Ids(*team->GetPositionList(kind)));
        d.Line("inventory", (long long)team->GetEquipmentInventory().size());
        d.Push("inventory");
        for (const EquipmentPtr& item : team->GetEquipmentInventory()) DumpEquipment(d, *item);
        d.Pop();
        d.Line("tactic", team->GetTactic() ? team->GetTactic()->GetInventoryId() : "none");
        d.Pop();
    }
    if (const StoreData* store = g.GetStore()) {
        // An empty store prints nothing, so the report reads the same whether the store object is
        // missing or simply not filled yet.
        if (!StoreIsEmpty(*store)) DumpStore(d, *store);
    }
    if (const TrainingData* training = g.GetTraining()) {
        d.Push("training");
        // The remaining time appears both in milliseconds and as hours:minutes:seconds, taken from
        // separate getters, so a mismatch between them is visible. The parts are not padded: 1
        // hour, 5 minutes and 9 seconds read "1:5:9".
        d.Line("status", std::to_string(training->GetStatus()) + " active " + std::to_string(training->GetActiveTrainingId()) +
                             " remaining " + std::to_string(training->GetRemainingMs()) + "ms " +
                             std::to_string(training->GetRemainingHours()) + ":" + std::to_string(training->GetRemainingMinutes()) +
                             ":" + std::to_string(training->GetRemainingSeconds()) + " points " +
                             std::to_string(training->GetTrainingPoints()) + (training->IsLoaded() ? " loaded" : ""));
        d.Line("pool", std::to_string(training->GetTrainingPool()) + "/" + std::to_string(training->GetMaxTrainingPool()));
        for (const auto& offer : training->GetTrainings()) {
            d.Line("offer[" + std::to_string(offer->GetId()) + "]",
                   "\"" + std::string(offer->GetName()) + "\" booster " + std::to_string(offer->GetBooster()) + " duration " +
                       std::to_string(offer->GetDuration()) + " (" + std::to_string(offer->GetDurationHours()) + ":" +
                       std::to_string(offer->GetDurationMinutes()) + ":" + std::to_string(offer->GetDurationSeconds()) +
                       ") price " + std::to_string(offer->GetCoins()) + "/" + std::to_string(offer->GetPremiumCoins()) +
                       " instant " + (offer->IsInstant() ? "yes " : "no ") + std::to_string(offer->GetInstantCoins()) + "/" +
                       std::to_string(offer->GetInstantPremium()));
        }
        d.Pop();
    }
    if (const StaffData* staff = g.GetStaff()) {
        d.Push("staff");
        // Coaches, trainers and investors share this line. The own argument carries what differs,
        // already formatted with its leading space, and lands between the prices and the text; for
        // a trainer it holds the quantity and the uses left out of the maximum.
        auto member = [&](const char* kind, const StaffMember& m, const std::string& own) {
            d.Line(std::string(kind) + "[" + m.GetId() + "]",
                   "\"" + std::string(m.GetName()) + "\" state " + std::to_string(m.GetState()) + " active " +
                       std::to_string(m.GetActiveHours()) + ":" + std::to_string(m.GetActiveMinutes()) + ":" +
                       std::to_string(m.GetActiveSeconds()) + " collect " + std::to_string(m.GetCollectMs()) + "ms instant " +
                       std::to_string(m.GetInstantCoins()) + "/" + std::to_string(m.GetInstantPremium()) + own +
                       " text \"" + m.GetText() + "\"");
        };
        for (const auto& m : staff->GetCoaches()) member("coach", *m, " quantity " + std::to_string(m->GetQuantity()));
        for (const auto& m : staff->GetTrainers())
            member("trainer", *m, " quantity " + std::to_string(m->GetQuantity()) + " uses " + std::to_string(m->GetUsesLeft()) +
                                      "/" + std::to_string(m->GetMaxUses()));
        for (const auto& m : staff->GetInvestors()) member("investor", *m, " quantity " + std::to_string(m->GetQuantity()));
        // The three active members stand in the fixed order coach, trainer, investor, with "-" for
        // none. The three states that follow keep the same order.
        d.Line("active", std::string(staff->GetActiveCoach() ? staff->GetActiveCoach()->GetId() : "-") + " " +
                             (staff->GetActiveTrainer() ? staff->GetActiveTrainer()->GetId() : "-") + " " +
                             (staff->GetActiveInvestor() ? staff->GetActiveInvestor()->GetId() : "-") + " states " +
                             std::to_string(staff->GetCoachState()) + " " + std::to_string(staff->GetTrainerState()) + " " +
                             std::to_string(staff->GetInvestorState()));
        d.Line("collect", std::to_string(staff->GetCollectTime()) + " \"" + staff->GetCollectText() + "\"");
        d.Pop();
    }
    d.Line("hookRewards", (long long)g.GetHookRewardCount());
    // The values stand in the order first, third, second: 1, 2 and 3 read "1 3 2" here, while the
    // hook of a free item award above reads "1 2 3".
    if (const ComingBackHook* award = g.GetClaimedAward())
        d.Line("claimedAward", std::to_string(award->GetFirstValue()) + " " + std::to_string(award->GetThirdValue()) + " " +
                                   std::to_string(award->GetSecondValue()) + " \"" + award->GetText() + "\"");
    // The masks are printed as decimal numbers, so a mask with bits 0 and 2 set reads 5. Page and
    // snapshot are shown by size alone; a change of their content with the same size does not
    // show.
    if (const EquipmentEditor* editor = g.GetEquipmentEditor()) {
        d.Line("editor", "masks " + std::to_string(editor->GetLevelMask()) + " " + std::to_string(editor->GetTypeMask()) +
                             " " + std::to_string(editor->GetAttributeMask()) + " player " +
                             (editor->GetPlayer() ? editor->GetPlayer()->GetId() : "none") + " page " +
                             std::to_string(editor->GetPage().size()) + " snapshot " +
                             std::to_string(editor->GetSnapshot().size()));
    }
    if (const TeamRecord* opponent = g.GetOpponentTeam()) {
        d.Push("opponent");
        DumpTeam(d, *opponent);
        d.Pop();
    }
    d.Line("selectedLeague", g.GetSelectedLeague() ? std::to_string(g.GetSelectedLeague()->GetId()) : "none");
    if (const DailyRewardData* reward = g.GetDailyReward()) {
        d.Push("dailyReward");
        d.Line("eligibleDay", reward->eligibleDay);
        d.Line("claimStatus", reward->claimStatus);
        for (const auto& e : reward->GetEntries())
            d.Line("entry[" + std::to_string(e->mId) + "]", "day " + std::to_string(e->mDay) + " catalog " +
                                                              std::to_string(e->mCatalogId) + " amount " + std::to_string(e->mAmount) +
                                                              (e->mbRewardDouble ? " double" : "") + " \"" + e->mText + "\" \"" +
                                                              e->mDoubleText + "\"");
        d.Line("sums", std::to_string(reward->GetPremiumCoins()) + " " + std::to_string(reward->GetCoins()) + " " +
                           std::to_string(reward->GetMatchCredits()));
        // Just the number of reward items of each kind is printed, so swapping one reward player
        // for another leaves this line as it is.
        d.Line("items", std::to_string(reward->GetRewardPlayers().size()) + " players " +
                            std::to_string(reward->GetRewardTactics().size()) + " tactics " +
                            std::to_string(reward->GetRewardEquipment().size()) + " equipment " +
                            std::to_string(reward->GetRewardTickets().size()) + " tickets");
        d.Pop();
    }
    if (const RouletteData* roulette = g.GetRoulette()) {
        d.Push("roulette");
        d.Line("spins", std::to_string(roulette->GetFreeSpinCount()) + " free " + std::to_string(roulette->GetPaidSpinCount()) +
                            " paid");
        d.Line("secondsToReset", roulette->GetSecondsToReset());
        std::string slots;
        // One digit per slot with slot 0 on the left, so flags set on slots 0 and 2 of four read
        // "1010".
        for (int slot = 0; slot < RouletteData::kSlotCount; ++slot) slots += roulette->GetSlotFlag(slot) ? '1' : '0';
        d.Line("slots", slots);
        d.Line("friendsNeeded", roulette->GetFriendsNeeded());
        d.Line("nextThreshold", roulette->GetNextThreshold() ? "set" : "none");
        // The selected ticket is found by comparing addresses, not ids, so of two tickets with the
        // same id just the selected one is marked.
        for (const auto& t : roulette->GetTickets())
            d.Line("ticket", "\"" + std::string(t->GetId()) + "\" type " + std::to_string(t->GetType()) + (t->IsFree() ? " free" : "") +
                                 (roulette->GetSelectedTicket() == t.get() ? " selected" : ""));
        d.Pop();
    }
    if (const FriendsLeague* league = g.GetFriendsLeague()) {
        d.Push("friendsLeague");
        d.Line("reset", std::to_string(league->GetResetHours()) + ":" + std::to_string(league->GetResetMinutes()) + ":" +
                            std::to_string(league->GetResetSeconds()) + " (" + std::to_string(league->GetSecondsToReset()) + "s)");
        d.Line("result", league->GetLeagueResult());
        d.Flag("needsRefresh", league->NeedsRefresh());
        d.Line("friends", (long long)league->GetFriendCount());
        // A leg that was not played is a null score and prints "none", which keeps it apart from a
        // real 0-0.
        auto leg = [](const MatchScore* m) {
            return m ? std::to_string(m->GetGoalsScored()) + "-" + std::to_string(m->GetGoalsReceived()) : std::string("none");
        };
        // Friends follow the ranking order, so a change of rank moves whole lines. A friend
        // without a team still gets a line, with "none" for the team and 0 for talent and rating.
        for (const FriendRecord* f : league->GetRanking()) {
            const TeamRecord* team = f->GetTeam();
            d.Line("ranked[" + std::string(f->GetSocialId()) + "]",
                   "level " + std::to_string(f->GetFriendLevel()) + " team " + (team ? team->GetTeamId() : "none") +
                       " talent " + std::to_string(team ? team->GetTalent() : 0) + " rating " +
                       std::to_string(team ? team->GetRating() : 0) + " home " + leg(f->GetHomeResult()) + " away " +
                       leg(f->GetAwayResult()) + " status " + std::to_string(f->GetStatus()) +
                       (f->GetRewardCollected() ? " collected" : ""));
        }
        d.Pop();
    }
    if (MarqueeLeague* league = g.GetMarqueeLeague()) {
        d.Push("marquee");
        d.Line("seasons", std::to_string(league->GetSeasonCount()) + " held " + std::to_string(league->GetHeldSeasonCount()) +
                              " lastUnlocked " + std::to_string(league->GetLastUnlockedSeason()) + " current " +
                              std::to_string(league->GetCurrentSeasonNumber()) + " selected " +
                              std::to_string(league->GetSelectedSeasonNumber()));
        d.Line("finish", std::to_string(league->GetFinishCoins()) + " coins " + std::to_string(league->GetFinishMatchCredits()) +
                             " credits");
        d.Line("league", league->GetLeague() ? std::to_string(league->GetLeague()->GetId()) : "none");
        std::vector<int32_t> numbers;
        // Season numbers are collected and sorted first, for the same reason as the player ids of
        // a team. They come from the map itself, so the at() below finds each of them.
        for (const auto& [number, season] : league->GetSeasons()) numbers.push_back(number);
        std::sort(numbers.begin(), numbers.end());
        for (int32_t number : numbers) {
            const MarqueeSeason* s = league->GetSeasons().at(number).get();
            d.Push("season[" + std::to_string(number) + "]");
            // A season can be known by number while its slot holds no object. The slot is reported
            // as "empty", and the Pop before continue is needed to close the season prefix that
            // the end of the loop body would otherwise close.
            if (!s) {
                d.Line("slot", "empty");
                d.Pop();
                continue;
            }
            d.Line("points", std::to_string(s->GetUserPoints()) + "/" + std::to_string(s->GetNeededPoints()) + " max " +
                                 std::to_string(s->GetMaxPoints()) + (s->IsWon() ? " won" : "") +
                                 (league->GetCurrentSeason() == s ? " current" : ""));
            d.Line("medal", "\"" + std::string(s->GetMedalName()) + "\" best " + std::to_string(s->GetBestMedal()));
            // Cups share the name "cup" and keep list order. The award numbers are
            // coins/premium/credits, and the received mark goes to the very cup object that
            // GetReceivedCup returns.
            for (const auto& c : s->GetCups())
                d.Line("cup", "\"" + std::string(c->GetName()) + "\" up " + std::to_string(c->mPoints) + " type " +
                                  std::to_string(c->mMedalType) + " \"" + c->GetMedalName() + "\" awards " +
                                  std::to_string(c->mCoins) + "/" + std::to_string(c->mPremiumCoins) + "/" +
                                  std::to_string(c->mMatchCredits) + (c->mbWon ? " won" : "") +
                                  (c->mbNewlyWon ? " newlyWon" : "") + (c->mbUnlockMark ? " unlock" : "") +
                                  (s->GetReceivedCup() == c.get() ? " received" : ""));
            d.Line("fixtures", std::to_string(s->GetFixtures().size()) + (s->HasTeams() ? " teams" : "") + " index " +
                                   std::to_string(s->GetCurrentFixtureIndex()));
            for (size_t i = 0; i < s->GetFixtures().size(); ++i) {
                const MarqueeFixture& f = *s->GetFixtures()[i];
                // The current mark compares addresses, so it is independent of the fixture index
                // printed above and the two can be checked against each other.
                d.Line("fixture[" + std::to_string(i) + "]",
                       std::to_string(f.GetHomeGoals()) + "-" + std::to_string(f.GetAwayGoals()) + " pts " +
                           std::to_string(f.GetPoints()) + " grade " + std::to_string(f.GetWinGrade()) + " \"" +
                           f.GetResultText() + "\"" + (s->GetCurrentFixture() == &f ? " current" : ""));
                if (const TeamRecord* team = f.GetOpponentTeam()) {
                    // The dot inside the pushed text makes two levels at once, closed by one Pop.
                    // A team name then reads like "data.marquee.season[2].fixture[0].team.name".
                    d.Push("fixture[" + std::to_string(i) + "].team");
                    DumpTeam(d, *team);
                    d.Pop();
                }
            }
            d.Pop();
        }
        d.Pop();
    }
    std::vector<int32_t> proLeagueIds;
    for (const auto& [id, state] : g.GetProLeagues()) proLeagueIds.push_back(id);
    std::sort(proLeagueIds.begin(), proLeagueIds.end());
    // Follows the pattern of the marquee seasons: ids in sorted order, "empty" for a slot without
    // a state, and a Pop before the continue.
    for (int32_t id : proLeagueIds) {
        const ProLeagueState* s = g.GetProLeagues().at(id).get();
        d.Push("proLeague[" + std::to_string(id) + "]");
        if (!s) {
            d.Line("slot", "empty");
            d.Pop();
            continue;
        }
        d.Line("state", "match " + std::to_string(s->GetMatchIndex()) + (s->IsFinished() ? " finished" : "") + " hc " +
                            std::to_string(s->GetHc()) + " reward " + std::to_string(s->GetCurrentRewardIndex()) +
                            " interval " + std::to_string(s->GetRewardInterval()) + " viewed " +
                            std::to_string(s->GetViewedOpponentIndex()) + " finishAward " +
                            std::to_string(s->GetFinishAwardType()) + "/" + std::to_string(s->GetFinishAwardAmount()) +
                            " league " + std::to_string(s->GetLeagueId()) + (g.GetProLeague() == s ? " current" : ""));
        // Followed without a null check, so each state must own a progression, including one where
        // no match has been played.
        const ProLeagueProgression& p = *s->GetProgression();
        d.Line("progression", "played " + std::to_string(p.mPlayed) + " " + std::to_string(p.mWins) + "/" +
                                  std::to_string(p.mDraws) + "/" + std::to_string(p.mLosses) + " points " +
                                  std::to_string(p.mPoints) + " gd " + std::to_string(p.mGoalDifference) + " tallies " +
                                  std::to_string(p.mSgt) + " " + std::to_string(p.mSgr) + " " + std::to_string(p.mRgt) +
                                  " " + std::to_string(p.mRgr));
        for (const auto& o : s->GetOpponents()) {
            const TeamRecord* team = o->GetTeam();
            std::string requirements;
            // Requirements are put at the end of the opponent line, each in brackets with its text
            // in quotes and "met" when it is fulfilled. An opponent without requirements adds
            // nothing.
            for (const OpponentRequirement& r : o->GetRequirements())
                requirements += std::string(" [\"") + r.mText + "\"" + (r.mbMet ? " met" : "") + "]";
            d.Line("opponent[" + std::to_string(o->GetIndex()) + "]",
                   std::string(team ? team->GetTeamId() : "-") + " nr " + std::to_string(o->GetNeededRating()) + " trt " +
                       std::to_string(o->GetTeamRating()) + " tr " + std::to_string(o->GetTraining()) +
                       (o->GetPwFlag() ? " pw" : "") + " score " + std::to_string(o->GetHomeGoals()) + ":" +
                       std::to_string(o->GetAwayGoals()) + " result " + std::to_string(o->GetResult()) + " grade " +
                       std::to_string(o->GetWinGrade()) + " \"" + o->GetResultText() + "\"" +
                       (s->GetCurrentOpponent() == o.get() ? " current" : "") + requirements);
        }
        for (const auto& r : s->GetRewards())
            d.Line("reward", "\"" + std::string(r->mRangeText) + "\" " + std::to_string(r->mMinPoints) + ".." +
                                 std::to_string(r->mMaxPoints) + " \"" + r->mMessage + "\" " + r->mPicture + " v" +
                                 std::to_string(r->mVersion) + (r->mbCurrent ? " current" : ""));
        for (const auto& v : s->GetVictoryBarRewards())
            d.Line("victoryBar", "\"" + std::string(v->mText) + "\" reward " + std::to_string(v->mRewardId) + " number " +
                                     std::to_string(v->mNumber) + (s->GetWin5Reward() == v.get() ? " win5" : ""));
        d.Pop();
    }
    // The report shows once a match answer filled it.
    const MatchReport* r = g.GetMatchReport();
    // The report object may exist before any match, so a sign of content is looked for. A goalless
    // draw without awards or events still shows if the name of side 0 or the formation of side 1
    // is not empty. Those two tests read the first character, so both getters must return a real
    // string, never null.
    if (r && (r->GetHighPerformer() || !r->GetEvents().empty() || r->mCoinsAward || r->mXpAward || r->mHomeGoals ||
              r->mAwayGoals || *r->GetTeamName(0) || *r->GetFormation(1))) {
        d.Push("report");
        d.Line("score", std::to_string(r->mHomeGoals) + "-" + std::to_string(r->mAwayGoals) + " ratings " +
                            std::to_string(r->mHomeRating) + "/" + std::to_string(r->mAwayRating));
        d.Line("stats", "training " + std::to_string(r->mHomeTraining) + "/" + std::to_string(r->mAwayTraining) +
                            " shots " + std::to_string(r->mHomeShotsOnTarget) + "/" + std::to_string(r->mAwayShotsOnTarget) +
                            " possession " + std::to_string(r->mHomePossession) + "/" + std::to_string(r->mAwayPossession) +
                            " tackles " + std::to_string(r->mHomeTackles) + "/" + std::to_string(r->mAwayTackles) +
                            " passes " + std::to_string(r->mHomePasses) + "/" + std::to_string(r->mAwayPasses));
        d.Line("awards", std::to_string(r->mCoinsAward) + " coins " + std::to_string(r->mXpAward) + " xp epic " +
                             std::to_string(r->mEpicCoinsAward) + "/" + std::to_string(r->mEpicXpAward));
        // Side 0 is home and side 1 is away, as the choice of the picture version shows.
        for (int side = 0; side < 2; ++side)
            d.Line("side[" + std::to_string(side) + "]",
                   "\"" + std::string(r->GetTeamName(side)) + "\" " + r->GetPicture(side) + " v" +
                       std::to_string(side == 0 ? r->mHomePictureVersion : r->mAwayPictureVersion) + " formation \"" +
                       r->GetFormation(side) + "\"");
        // The home side shows only whether a team is attached, while the away side shows its id;
        // "-" stands for no team on either side.
        d.Line("teams", std::string(r->GetHomeTeam() ? "home" : "-") + " " + (r->GetAwayTeam() ? r->GetAwayTeam()->GetTeamId() : "-"));
        // The seven numbers after the picture version carry no labels. In order they are goals,
        // shots, tackles, passes, missed shots, lost balls and missed tackles, so a new counter
        // belongs at the end if the existing places are to keep their meaning.
        auto performer = [&](const char* name, const PlayerMatchStats* p) {
            if (!p) return d.Line(name, "none");
            d.Line(name, "\"" + std::string(p->GetName()) + "\" \"" + p->GetTeamName() + "\" " + p->GetPicture() + " v" +
                             std::to_string(p->mPictureVersion) + " " + std::to_string(p->mGoals) + " " +
                             std::to_string(p->mShots) + " " + std::to_string(p->mTackles) + " " +
                             std::to_string(p->mPasses) + " " + std::to_string(p->mMissedShots) + " " +
                             std::to_string(p->mLostBalls) + " " + std::to_string(p->mMissedTackles));
        };
        performer("high", r->GetHighPerformer());
        performer("low", r->GetLowPerformer());
        for (const auto& e : r->GetEvents()) {
            const PlayerRecord* p1 = e->GetPlayer1();
            const PlayerRecord* p2 = e->GetPlayer2();
            // The stored player id is always printed, followed by "h" or "a" for the side, and "="
            // with the record's id just when a record was found. "p1 17h" without "=" therefore
            // means that id 17 did not lead to a player.
            d.Line("event", "side " + std::to_string(e->mSide) + " minute " + std::to_string(e->mMinute) + " kind " +
                                std::to_string(e->mKind) + " p1 " + std::to_string(e->mPlayer1Id) +
                                (e->mbPlayer1Home ? "h" : "a") + (p1 ? "=" + std::string(p1->GetId()) : "") + " p2 " +
                                std::to_string(e->mPlayer2Id) + (e->mbPlayer2Home ? "h" : "a") +
                                (p2 ? "=" + std::string(p2->GetId()) : "") + " \"" + e->GetMessage() + "\"");
        }
        d.Pop();
    }
    if (const PopupList* popups = g.GetPopupList()) {
        for (const auto& p : popups->GetEntries())
            d.Line("popup", std::to_string(p->GetScreenId()) + "/" + std::to_string(p->GetPopupId()) + " number " +
                                std::to_string(p->GetPopupNumber()) + " ptype " + std::to_string(p->GetPType()));
    }
    d.Pop();
}

// Prints the constants under "constants", beside the "data" block and not inside it. Nothing is
// changed here, so unlike DumpGameData it takes a const reference.
void DumpConstants(Dumper& d, const GameConstants& c) {
    d.Push("constants");
    d.Line("formations", (long long)c.GetFormations().size());
    for (size_t i = 0; i < c.GetFormations().size(); ++i) {
        const TeamFormation& f = *c.GetFormations()[i];
        const LineCounts& lines = f.GetLineCounts();
        // The line counts read defenders-midfielders-forwards, for example "4-4-2". The index in
        // the brackets is the place in the list, while the formation's own id comes first in the
        // value.
        d.Line("formation[" + std::to_string(i) + "]",
               std::string(f.GetIdText()) + " \"" + f.GetName() + "\" " + std::to_string(lines.mDefenders) + "-" +
                   std::to_string(lines.mMidfielders) + "-" + std::to_string(lines.mForwards) + " unlock " +
                   std::to_string(f.GetUnlockLevel()) + (f.GetUnlockedFlag() ? " unlocked" : ""));
    }
    d.Line("leagues", (long long)c.GetLeagues().size());
    for (size_t i = 0; i < c.GetLeagues().size(); ++i) {
        d.Push("league[" + std::to_string(i) + "]");
        DumpLeague(d, *c.GetLeagues()[i]);
        d.Pop();
    }
    // Ids and names are two parallel lists read with one index, so there must be at least as many
    // names as ids.
    for (size_t i = 0; i < c.GetCountryIds().size(); ++i)
        d.Line("country[" + std::to_string(i) + "]", c.GetCountryIds()[i] + " \"" + c.GetCountryNames()[i] + "\"");
    if (!c.GetEquipment().empty()) {
        d.Push("equipment");
        for (const auto& e : c.GetEquipment()) DumpEquipment(d, *e);
        d.Pop();
    }
    for (size_t i = 0; i < c.GetFriendSpinThresholds().size(); ++i) {
        const FriendSpinThreshold& t = *c.GetFriendSpinThresholds()[i];
        d.Line("friendSpinThreshold[" + std::to_string(i) + "]",
               "level " + std::to_string(t.GetOwnLevel()) + " friends " + std::to_string(t.GetFriendCount()) +
                   " of level " + std::to_string(t.GetFriendLevel()) + " spins " + std::to_string(t.GetSpins()));
    }
    // The simulation messages belong to the session, not to the constants, but are printed under
    // the same prefix. Without a session these lines are left out, and the constants are printed
    // all the same.
    if (GameSession* session = GameSession::Peek()) {
        const auto& groups = session->GetSimulationMessageGroups();
        for (size_t k = 0; k < groups.size(); ++k) {
            std::string lines;
            // Each message gets its own quotes and a space before all but the first, so two
            // messages a and b read "a" "b". A group without messages still prints its numbered
            // line, with an empty value.
            for (const std::string& line : groups[k]) lines += (lines.empty() ? "\"" : " \"") + line + "\"";
            d.Line("simulationMessages[" + std::to_string(k) + "]", lines);
        }
    }
    d.Line("matchCreditLimit", c.mMatchCreditLimit);
    d.Text("leagueCondition", c.GetLeagueCondition());
    d.Line("boostPlayer", c.GetBoostPlayer());
    d.Line("maxPlayers", c.GetMaxPlayers());
    d.Line("maxEquipment", c.GetMaxEquipment());
    d.Line("maxTactics", c.GetMaxTactics());
    d.Line("losingStreakSize", c.GetLosingStreakSize());
    d.Line("losingStreakMatchCredits", c.GetLosingStreakMatchCredits());
    d.Pop();
}

// One line per level, listing what is tied to it as kind:id/levelId. An item of kind 1 with id 7
// and level id 2 reads "1:7/2".
void DumpLockLevels(Dumper& d, const LockLevels& locks) {
    d.Push("locks");
    for (const auto& [level, entry] : locks.GetEntries()) {
        std::string items;
        for (const LockItem& item : entry->mItems) {
            items += (items.empty() ? "" : " ") + std::to_string(item.mKind) + ":" + std::to_string(item.mId) + "/" +
                     std::to_string(item.mLevelId);
        }
        d.Line("level[" + std::to_string(level) + "]", items);
    }
    d.Pop();
}

}  // namespace

// Builds the whole report in a fixed order: game data, constants, lock levels. A missing game data
// or constants object leaves one "none" line, which differs from an object that exists but is
// empty. The lock levels have no such branch, so their instance must exist.
std::string DumpGameState() {
    Dumper d;
    if (GameData* data = GameData::GetInstance()) DumpGameData(d, *data);
    else d.Line("data", "none");
    if (const GameConstants* constants = GameConstants::GetInstance()) DumpConstants(d, *constants);
    else d.Line("constants", "none");
    DumpLockLevels(d, *LockLevels::GetInstance());
    return d.Take();
}

// Lists the recorded UI calls first and the glue calls after them, each group in the order of its
// recorder. How the two groups were interleaved in time cannot be read from the result.
std::string DumpEvents(const GameUiRecorder& ui, const AppGlueRecorder& glue) {
    std::string out;
    for (const std::string& call : ui.mCalls) out += "ui " + call + "\n";
    for (const std::string& call : glue.mCalls) out += "glue " + call + "\n";
    return out;
}

// Compares a text with the golden file of that name, or writes the file in update mode. It returns
// void because ASSERT_TRUE leaves the function with a plain return, which a function with a result
// would not allow.
void ExpectGolden(const std::string& name, const std::string& text) {
    const std::string path = std::string(QZ_TEST_DATA_DIR) + "/game/golden/" + name;
    const char* update = getenv("QZ_UPDATE_GOLDEN");
    // Only the exact value 1 switches to writing; "0", "true" or an empty value still compare. In
    // update mode nothing is compared, so a successful write passes whatever the text holds.
    if (update && std::string(update) == "1") {
        ASSERT_TRUE(WriteFileText(path, text)) << path;
        return;
    }
    const std::vector<uint8_t> bytes = ReadFileBytes(path);
    const std::string expected(bytes.begin(), bytes.end());
    // The whole texts decide the result. The line by line walk below just finds the place to
    // report, and is reached only when they differ.
    if (expected == text) return;
    std::istringstream a(expected), b(text);
    std::string lineA, lineB;
    int number = 1;
    for (;; ++number) {
        // Both reads happen in each round before either result is tested, which keeps the two
        // texts on the same line number.
        const bool moreA = bool(std::getline(a, lineA));
        const bool moreB = bool(std::getline(b, lineB));
        // Both texts can end without a differing line when just the final line break differs:
        // "a\n" against "a" gets here with number 2. The failure below is still raised.
        if (!moreA && !moreB) break;
        if (!moreA) lineA = "<end>";
        if (!moreB) lineB = "<end>";
        if (lineA != lineB) break;
    }
    // ADD_FAILURE marks the test as failed without stopping it, so later checks of the same test
    // still run and can report their own differences.
    ADD_FAILURE() << "golden " << path << " differs at line " << number << "\n  expected: " << lineA
                  << "\n  actual:   " << lineB << "\n(QZ_UPDATE_GOLDEN=1 rewrites it)";
}

}  // namespace QZTest
