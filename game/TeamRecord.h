#pragma once
// One football team as the game shows it: name, ids, ratings, a crest of five picture layers, a
// formation, a tactic card and its players. The player map owns the players; the pitch list only
// refers to those in slots 1-11, by slot.

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "game/PlayerRecord.h"
#include "game/TacticCard.h"
#include "game/TeamFormation.h"

class TeamRecord;

// A reference to a team held by someone else: it reads null once that team is destroyed, so a
// record that points at a team another answer replaced never reaches the freed one.
class TeamRef {
public:
    TeamRef() = default;
    explicit TeamRef(const TeamRecord* team);
    TeamRecord* Get() const { return mpLife ? *mpLife : nullptr; }

private:
    std::shared_ptr<TeamRecord* const> mpLife;
};

class TeamRecord {
public:
    static constexpr int kLayers = 5;  // crest, up, middle, down, centre

    TeamRecord() = default;
    virtual ~TeamRecord();
    TeamRecord(const TeamRecord&) = delete;
    TeamRecord& operator=(const TeamRecord&) = delete;

    // Destroys every player.
    virtual void ClearPlayers();
    // Takes the player into the map and, in slots 1-11, into the pitch list after the players of
    // lower or equal slots. A player with the numeric id of one held before replaces it everywhere
    // and the earlier one is destroyed. `sortBench` is the user's team's.
    virtual void AddPlayer(std::unique_ptr<PlayerRecord> player, bool sortBench);
    // The players of one answer, in order, as AddPlayer adds them one by one.
    virtual void AddPlayers(std::vector<std::unique_ptr<PlayerRecord>> players, bool sortBench);

    const char* GetName() const { return mName; }
    void SetName(const char* text);
    const char* GetTeamId() const { return mTeamId; }
    void SetTeamId(const char* text);
    int32_t GetRating() const { return mRating; }
    void SetRating(int32_t value) { mRating = value; }
    int32_t GetTalent() const { return mTalent; }
    void SetTalent(int32_t value) { mTalent = value; }
    int32_t GetTraining() const { return mTraining; }
    void SetTraining(int32_t value) { mTraining = value; }
    // Crest layers 0..4; other layers read empty (or -1) and are not written.
    const char* GetPicture(int layer) const;
    void SetPicture(int layer, const char* text);
    int32_t GetPictureVersion(int layer) const;
    void SetPictureVersion(int layer, int32_t version);
    int32_t GetColour(int layer) const;
    void SetColour(int layer, int32_t colour);
    // The user's assigned card (not owned).
    TacticCard* GetTactic() const { return mpTactic; }
    void SetTactic(TacticCard* card) { mpTactic = card; }
    // An opponent's own card (owned; the previous one is destroyed).
    TacticCard* GetOwnTactic() const { return mpOwnTactic.get(); }
    void SetOwnTactic(std::unique_ptr<TacticCard> card) { mpOwnTactic = std::move(card); }

    // The pitch list: the player of slot s at position s-1 when the slots are complete.
    const std::vector<PlayerRecord*>& GetPlayers() const { return mPitch; }
    const std::unordered_map<int32_t, std::unique_ptr<PlayerRecord>>& GetPlayerMap() const { return mPlayers; }
    // Destroys the pitch list's players.
    void DeletePitchPlayers();
    PlayerRecord* FindPlayer(int32_t numericId) const;
    PlayerRecord* FindPlayerById(const char* id) const;
    static PlayerRecord* FindPlayerInList(const std::vector<PlayerRecord*>& list, const char* id);
    static bool IsOnPitch(const PlayerRecord& player);

    // Replaces the formation with one parsed from the text (kept even when the parse fails).
    bool SetFormation(const char* text);
    TeamFormation* GetFormation() const { return mpFormation.get(); }
    // Copies the formation's line counts; nothing without a formation.
    void GetFormationLines(LineCounts* lines) const;

    // Mean current ratings of the lines of the pitch list (the goalkeeper in none); 0 for a line
    // of no players or without a formation.
    void UpdateLineRatings();
    // Mean current rating of the pitch list; 0 when it is empty.
    int32_t GetMeanRating() const;
    // Ascending by position kind x 100 + base rating.
    static void SortPlayers(std::vector<PlayerRecord*>& list);
    // Asks for every player's picture in its version: through the download tracker's batch, or
    // straight from the asset cache (player pictures, type 4).
    void RequestPlayerPictures(bool trackProgress) const;

    int32_t mAttackRating = 0;    // "st"
    int32_t mMidfieldRating = 0;  // "md"
    int32_t mDefenceRating = 0;   // "df"

protected:
    // Takes the player out of the pitch list (not destroyed).
    void RemoveFromPitch(const PlayerRecord* player);

    std::unordered_map<int32_t, std::unique_ptr<PlayerRecord>> mPlayers;
    std::vector<PlayerRecord*> mPitch;

private:
    int32_t mRating = 0;
    int32_t mTraining = 0;
    int32_t mTalent = 0;
    int32_t mPictureVersions[kLayers] = {-1, -1, -1, -1, -1};
    int32_t mColours[kLayers] = {-1, -1, -1, -1, -1};
    char mName[40] = {};
    char mPictures[kLayers][32] = {};
    char mTeamId[48] = {};
    TacticCard* mpTactic = nullptr;
    std::unique_ptr<TacticCard> mpOwnTactic;
    std::unique_ptr<TeamFormation> mpFormation;
    // Cleared by the destructor; shared with the references to this team.
    std::shared_ptr<TeamRecord*> mpLife = std::make_shared<TeamRecord*>(this);

    friend class TeamRef;
};
