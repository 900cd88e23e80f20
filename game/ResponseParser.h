#pragma once
// The game server's answers: the envelope's error check, and the readers through which every answer
// parser reads members by the protocol's conventions. Parsers keep no pointer into the tree.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/json/JsonTree.h"

class TrainingRecord;
class CoachStaff;
class TrainerStaff;
class InvestorStaff;
class RouletteTicket;
class MarqueeLeague;
class MatchReport;
class PlayerRecord;
class TeamRecord;
class MyTeamRecord;
class TacticCard;
class EquipmentRecord;
class StoreItem;
class RewardBundle;
class ObjectiveRecord;

// The result of the error check: the status (the low 32 bits of the value read) and the server's
// text, borrowed from the tree until the tree is released; null when the answer has none.
struct ResponseStatus {
    int32_t mStatus = 0;
    const char* mpMessage = nullptr;
};

namespace ResponseParser {

inline constexpr const char* kJsonExceptionKey = "com.qzmobile.tempest.util.TempestPluginJSONException";
inline constexpr const char* kPluginExceptionKey = "com.qzmobile.tempest.util.TempestPluginException";

// True when the answer is an error (the status and message then say which), false for a success.
bool CheckError(const JsonTree::Node* root, ResponseStatus* status);

// Reads the members of one object. A required member that is absent marks the reader failed (the
// parser then answers false); an absent optional number or flag leaves its field as it is, an absent
// text empties its field.
class Reader {
public:
    explicit Reader(const JsonTree::Node* node) : mpNode(node) {}

    bool Ok() const { return mbOk; }
    void Fail() { mbOk = false; }
    const JsonTree::Node* GetNode() const { return mpNode; }
    bool Has(JsonTree::Key key) const {
        uint32_t next = mNext;
        return JsonTree::Node::GetValue(mpNode, key, next) != nullptr;
    }

    // Numbers as 64-bit values, stored in the field's width (its low bits).
    bool Int(JsonTree::Key key, int32_t& field, bool required = false);
    bool Int(JsonTree::Key key, int16_t& field, bool required = false);
    bool Int(JsonTree::Key key, int8_t& field, bool required = false);
    bool Int64(JsonTree::Key key, int64_t& field, bool required = false);
    // Keys of the int32 kind: the 32-bit reading.
    bool Int32(JsonTree::Key key, int32_t& field, bool required = false);
    // A number whose non-zero value means true.
    bool Flag(JsonTree::Key key, bool& field, bool required = false);
    // The truth test: true for the literal true and for any string.
    bool Truth(JsonTree::Key key, bool& field, bool required = false);
    // A string copied into a fixed field (cut at a whole UTF-8 character); empty when absent or of
    // another kind.
    bool Text(JsonTree::Key key, char* field, size_t capacity, bool required = false);
    template <size_t N>
    bool Text(JsonTree::Key key, char (&field)[N], bool required = false) {
        return Text(key, field, N, required);
    }

    const JsonTree::Node* Child(const char* path, bool required = false);
    const JsonTree::Array* Array(const char* path, bool required = false);

private:
    const JsonTree::Value* Find(JsonTree::Key key, bool required);

    const JsonTree::Node* mpNode;
    uint32_t mNext = 0;  // the value after the last found: members are mostly read in document order
    bool mbOk = true;
};

// The object elements of an array in document order; elements of other kinds are skipped.
std::vector<const JsonTree::Node*> Objects(const JsonTree::Array* array);
// The number elements of an array as 32-bit integers; elements of other kinds are skipped.
std::vector<int32_t> Integers(const JsonTree::Array* array);

// Training and staff answers.
bool ParseTrainingStatus(const JsonTree::Node* root);                          // 21 to 26
bool ParseTrainingList(const JsonTree::Node* root);                            // 21
bool ReadTrainingOffer(const JsonTree::Node* node, TrainingRecord* offer);
bool ParseStaff(const JsonTree::Node* root);                                   // 75
bool ReadCoach(const JsonTree::Node* node, CoachStaff* member);
bool ReadTrainer(const JsonTree::Node* node, TrainerStaff* member);
bool ReadInvestor(const JsonTree::Node* node, InvestorStaff* member);
bool ParseStaffCollect(const JsonTree::Node* root);                            // 77, 78
// The friends answer.
bool ParseFriends(const JsonTree::Node* root);                                 // 79
// The roulette answer: a new roulette replaces the game data's only when the whole answer reads.
bool ParseRoulette(const JsonTree::Node* root);                                // 87
bool ReadRouletteTicket(const JsonTree::Node* node, RouletteTicket* ticket);
// The Marquee league answers. A full league replaces the game data's only when it reads whole; an
// update that stops at a missing key keeps what it read.
bool ReadMarqueeLeague(const JsonTree::Node* node, MarqueeLeague* league);
bool ParseMarqueeLeague(const JsonTree::Node* root);                           // 66
bool ParseMarqueeLeagueUpdate(const JsonTree::Node* root);                     // 67
bool ParseTooltips(const JsonTree::Node* root);                                // 65
// A team's optional crest layers 1-4: pictures "iup", "imid", "idown", "icen", their versions
// ("...v") and colours "cup", "cmid", "cdown", "ccen".
void ReadCrestLayers(Reader& reader, TeamRecord* team);

// Login, user and account answers. The login takes the session (user id, key, signed in) only
// from an answer read whole.
bool ParseAuth(const JsonTree::Node* root, bool skipServerMessages);            // 16, 60
bool ParseUser(const JsonTree::Node* user);
bool ParseHudUpdate(const JsonTree::Node* root);                               // 39
bool ParseNewUser(const JsonTree::Node* root, MyTeamRecord* team);             // 13
bool ParseBestTeamFilter(const JsonTree::Node* root);                          // 70
// True when "url" gave a new https server base (then the login goes again).
bool ParseRedirectUrl(const JsonTree::Node* root);                             // 16 (301)
bool ParseDailyFlag(const JsonTree::Node* root);                               // 60
bool ParsePurchase(const JsonTree::Node* root);                                // 62
bool ParseCountries(const JsonTree::Node* root);                               // 71
// Elements with both "id" and "als" texts become the constants' countries ("countries", "natlst").
void ReadCountries(const JsonTree::Array* array);
// Teams, players and tactic cards.
bool ParseTeam(const JsonTree::Node* root, TeamRecord* team);                  // 15, 32, 69, 85
bool ReadPlayer(const JsonTree::Node* node, PlayerRecord* player);
// Each element that reads becomes a player of the team; the others are dropped.
void ReadPlayers(const JsonTree::Array* array, TeamRecord* team);
// A card whose "invid" equals a non-empty assigned id becomes the user's team's tactic.
bool ReadTacticCard(const JsonTree::Node* node, TacticCard* card, const char* assignedInventoryId);
bool ParseRatings(const JsonTree::Node* root);                                 // 14, 18
// Equipment, tactics and formations.
bool ReadEquipment(const JsonTree::Node* node, EquipmentRecord* equipment);
bool ReadStoreEquipment(const JsonTree::Array* array, int32_t list);
bool ReadStoreTactics(const JsonTree::Array* array, int32_t list);
bool ParseTacticsList(const JsonTree::Node* root);                             // 47
bool ParseMyTactics(const JsonTree::Node* root);                               // 54
bool ReadEquipmentList(const JsonTree::Array* array);
bool ParseEquipmentList(const JsonTree::Node* root);                           // 38
bool ParseMyEquipment(const JsonTree::Node* root, MyTeamRecord* team);         // 36
bool ReadFormations(const JsonTree::Array* array);
bool ParseFormations(const JsonTree::Node* root);                              // 17

// Store answers. List readers keep the elements before the first that fails.
bool ReadCatalogItem(const JsonTree::Node* node, StoreItem* item);            // false without "id" or "name"
bool ParseStore(const JsonTree::Node* root);                                   // 41
bool ParseCategories(const JsonTree::Node* root);                              // 40
bool ParseTransferItems(const JsonTree::Node* root, int32_t list);             // 42 (0), 48 (1)
bool ParseMatchCreditItems(const JsonTree::Node* root);                        // 43
bool ParseRouletteTicketItems(const JsonTree::Node* root);                     // 44
bool ParseStoreEquipment(const JsonTree::Node* root);                          // 45
bool ParsePacks(const JsonTree::Node* root);                                   // 46
bool ParsePromos(const JsonTree::Node* root);                                  // 63
// Elements with a "name" the caches accept and a "version" go to the download tracker, each name
// once ("images" of 58, "imgs" of the constants).
void ReadImageVersions(const JsonTree::Array* array);
bool ParseImages(const JsonTree::Node* root);                                  // 58
// Reward bundles and the daily reward.
bool ReadRewardBundle(const JsonTree::Node* node, RewardBundle* bundle);
bool ParseRewardBundles(const JsonTree::Node* root, int32_t queue);            // 49, 64 (0); 88, 90 (1)
bool ParseDailyRewards(const JsonTree::Node* root);                            // 27, 28
bool ParseRewardClaim(const JsonTree::Node* root);                             // 29
// League list and league teams. A league element missing a key ends the list (the leagues before
// it stay); the league-teams answer makes the selected league's state only when it reads whole.
bool ReadLeagues(const JsonTree::Array* array);
bool ParseLeaguesList(const JsonTree::Node* root);                             // 11
bool ParseLeagueTeams(const JsonTree::Node* root);                             // 20
// Match answers: the statistics, performers, events and awards into the game data's report, with
// the opponent's team read first when it is not held with its eleven players.
bool ReadMatchStats(const JsonTree::Node* root, MatchReport* report, TeamRecord* opponent);
bool ParseProLeagueMatch(const JsonTree::Node* root);                          // 19, 31
bool ParseMarqueeMatch(const JsonTree::Node* root);                            // 68
bool ParseFriendMatch(const JsonTree::Node* root);                             // 84
// "finishLeagueAward" of the node into the current pro-league state (type -1 without it).
bool ReadFinishLeagueAward(const JsonTree::Node* node);
bool ParseFinishLeagueAward(const JsonTree::Node* root);                       // 33

// The constants answer: clears the lock levels and the constants' tables, then reads every part
// even after one failed; true when the lock levels, formations, leagues, settings, equipment and
// countries all read (the image versions do not count).
bool ParseConstants(const JsonTree::Node* root);                               // 35
// The server settings: limits, the glue's pacing values, friend-spin thresholds (a row missing a
// key ends the read, false) and the commentary groups of "msgs" into the session.
bool ReadGameConstants(const JsonTree::Node* node);
bool ParseGameConstants(const JsonTree::Node* root);                           // 34
// Lock-level entries into the table, each under its level; an element missing a key ends the read
// (false) and is dropped.
bool ReadLockLevels(const JsonTree::Array* array);
bool ParseLockLevels(const JsonTree::Node* root);                              // 91
// Objectives: the game data's active list is replaced; an element missing a required key ends the
// parse (false), the ones before it stay.
bool ReadObjective(const JsonTree::Node* node, ObjectiveRecord* objective);
bool ParseObjectives(const JsonTree::Node* root);                              // 51, 52
bool ParseNewObjectiveCount(const JsonTree::Node* root);                       // 50

// Server arithmetic held to the field's range: seconds as milliseconds, and a product.
int32_t SecondsToMs(int64_t seconds);
int32_t Multiply(int64_t a, int64_t b);

}  // namespace ResponseParser
