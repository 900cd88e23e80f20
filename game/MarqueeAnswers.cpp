// The Marquee league answers: the full league (66), its update (67) and the season tooltips (65).

#include <memory>

#include "game/GameData.h"
#include "game/MarqueeLeague.h"
#include "game/ResponseParser.h"

namespace ResponseParser {
namespace {

using JsonTree::Node;

// One entry of "cups"; the unlock mark goes to the first cup reaching the season's needed points,
// unless the season is the league's last.
std::unique_ptr<MarqueeCup> ReadCup(const Node* node, const MarqueeSeason& season, int32_t seasonCount) {
    Reader reader(node);
    auto cup = std::make_unique<MarqueeCup>();
    char name[41];
    int32_t type = 0;
    if (!reader.Text("cn", name, true) || !reader.Int("type", type, true)) return nullptr;
    cup->SetName(name);
    cup->SetMedalType(type);
    if (!reader.Int("coins", cup->mCoins, true) || !reader.Int("mc", cup->mMatchCredits, true) ||
        !reader.Int("pc", cup->mPremiumCoins, true) || !reader.Truth("won", cup->mbWon, true))
        return nullptr;
    reader.Int("up", cup->mPoints);
    // The cup is not in the season yet, so HasUnlockCup looks at the earlier cups only. With 12
    // points needed and cups at 6, 12 and 18 in that order, the cup at 12 gets the mark and the
    // one at 18 finds it taken. The needed points must be set before the cups are read.
    if (cup->mPoints >= season.GetNeededPoints())
        cup->mbUnlockMark = season.GetNumber() != seasonCount && !season.HasUnlockCup();
    return cup;
}

// One entry of "season", into the season held under its number or a new one entered after the
// whole entry read.
bool ReadSeason(const Node* node, MarqueeLeague* league) {
    Reader reader(node);
    int32_t number = 0;
    if (!reader.Int("lid", number, true)) return false;
    // Owns a new season until its entry has read to the end, so a failure on the way discards it.
    // A season already held is changed in place instead.
    std::unique_ptr<MarqueeSeason> created;
    MarqueeSeason* season = league->FindSeason(number);
    if (!season) {
        created = std::make_unique<MarqueeSeason>();
        created->SetNumber(number);
        season = created.get();
    }
    int32_t value = 0;
    if (!reader.Int("tt", value, true)) return false;
    season->SetMatchCount(value);
    bool won = false;
    if (!reader.Truth("won", won, true)) return false;
    season->SetWon(won);
    if (!reader.Int("mps", value, true)) return false;
    season->SetNeededPoints(value);
    if (!reader.Int("ups", value, true)) return false;
    season->SetUserPoints(value);

    // The list is rebuilt from the answer, which also drops the marks RecordResult put on cups it
    // awarded; from here the server's "won" decides.
    season->ClearCups();
    int32_t bestWon = 0;
    for (const Node* element : Objects(reader.Array("cups"))) {
        std::unique_ptr<MarqueeCup> cup = ReadCup(element, *season, league->GetSeasonCount());
        if (!cup) return false;
        // Ends as the largest medal type among the won cups, or 0 when none is won: won cups of
        // types 1 and 2 give 2.
        if (cup->mbWon && cup->mMedalType > bestWon) bestWon = cup->mMedalType;
        season->AddCup(std::move(cup));
    }
    char medal[40];
    if (!reader.Text("type", medal, true)) return false;
    // The medal's name comes from the entry itself but its number from the cups, so this has to
    // follow the loop.
    season->SetMedal(medal, bestWon);
    if (created) league->AddSeason(std::move(created));
    return true;
}

std::unique_ptr<MarqueeFixture> ReadFixture(const Node* node) {
    Reader reader(node);
    auto team = std::make_unique<TeamRecord>();
    char text[48];
    int32_t value = 0;
    if (!reader.Text("tid", text, true)) return nullptr;
    team->SetTeamId(text);
    if (!reader.Text("name", text, true)) return nullptr;
    team->SetName(text);
    if (!reader.Int("rating", value, true)) return nullptr;
    team->SetRating(value);
    if (!reader.Int("talent", value, true)) return nullptr;
    team->SetTalent(value);
    reader.Text("pict", text);
    team->SetPicture(0, text);
    if (reader.Int("ver", value)) team->SetPictureVersion(0, value);
    ReadCrestLayers(reader, team.get());

    auto fixture = std::make_unique<MarqueeFixture>();
    int16_t points = 0;
    // Negative goals on both sides are how SelectCurrentFixtureIndex recognises a match not yet
    // played.
    int16_t scored = -1;
    int16_t received = -1;
    if (!reader.Int("pts", points, true) || !reader.Int("gs", scored, true) || !reader.Int("gr", received, true))
        return nullptr;
    fixture->SetPoints(points);
    fixture->SetGoals(scored, received);
    // The team is handed over last; until then a failed read frees it together with the fixture.
    fixture->SetOpponentTeam(std::move(team));
    return fixture;
}

// Callers test the result, so an answer without this node is refused before any field is read.
const Node* Response(const Node* root) { return Node::GetChild(root, "ServerResponse"); }

}  // namespace

void ReadCrestLayers(Reader& reader, TeamRecord* team) {
    // Layers 1 up, 2 middle, 3 down, 4 centre.
    static constexpr JsonTree::Key kKeys[][3] = {
        {"iup", "iupv", "cup"}, {"imid", "imidv", "cmid"}, {"idown", "idownv", "cdown"}, {"icen", "icenv", "ccen"}};
    for (int layer = 1; layer <= 4; ++layer) {
        // Layers count from 1 and rows from 0: layer 2 takes row 1, whose keys "imid", "imidv" and
        // "cmid" give the picture, its version and its colour. Picture 0 is not a layer;
        // ReadFixture sets it from "pict".
        const JsonTree::Key* keys = kKeys[layer - 1];
        char picture[32];
        reader.Text(keys[0], picture);
        team->SetPicture(layer, picture);
        int32_t value = 0;
        // A version or colour that is not read leaves the team's value as it was, since the setter
        // is skipped.
        if (reader.Int(keys[1], value)) team->SetPictureVersion(layer, value);
        if (reader.Int(keys[2], value)) team->SetColour(layer, value);
    }
}

// Serves both the full answer, into a fresh league, and the update, into the held one. Seasons
// that the answer does not name therefore stay as they are.
bool ReadMarqueeLeague(const JsonTree::Node* node, MarqueeLeague* league) {
    if (!node || !league) return false;
    Reader reader(node);
    int32_t value = 0;
    if (!reader.Int("ms", value, true)) return false;
    // Has to come before the seasons, because ReadCup compares a season's number with this count
    // to leave the last season without an unlock mark.
    league->SetSeasonCount(value);
    // The current season's number moves with its season (below).
    int32_t current = 0;
    if (!reader.Int("cs", current, true)) return false;
    if (!reader.Int("ls", value, true)) return false;
    league->SetLastUnlockedSeason(value);

    for (const Node* element : Objects(reader.Array("season"))) {
        if (!ReadSeason(element, league)) return false;
    }
    // SelectSeason ignores a number that holds no season, so it waits until the seasons are in. An
    // unknown number keeps the earlier selection.
    league->SelectSeason(current);

    MarqueeSeason* season = league->GetCurrentSeason();
    // The "teams" list belongs to the current season and is read once for it. Later updates skip
    // it, which keeps the fixtures and the results recorded in them. Having no current season is
    // not a failure.
    if (!season || season->HasTeams()) return true;
    // Fixtures of an earlier read that stopped part-way are read again rather than doubled.
    season->ClearFixtures();
    for (const Node* element : Objects(reader.Array("teams"))) {
        std::unique_ptr<MarqueeFixture> fixture = ReadFixture(element);
        if (!fixture) return false;
        season->AddFixture(std::move(fixture));
    }
    // Set only after the whole list has read; a return from within the loop leaves it unset, so
    // the next answer tries again.
    season->SetHasTeams(true);
    return true;
}

bool ParseMarqueeLeague(const JsonTree::Node* root) {
    GameData* data = GameData::GetInstance();
    const Node* response = Response(root);
    if (!data || !response) return false;
    auto league = std::make_unique<MarqueeLeague>();
    league->SetLeague(data->GetSelectedLeague());
    // A league whose read stopped part-way would lose the one held for a partial one.
    if (!ReadMarqueeLeague(response, league.get())) return false;
    data->SetMarqueeLeague(std::move(league));
    return true;
}

bool ParseMarqueeLeagueUpdate(const JsonTree::Node* root) {
    GameData* data = GameData::GetInstance();
    const Node* response = Response(root);
    if (!data || !response || !data->GetMarqueeLeague()) return false;
    // Reading into the held league keeps its fixtures and its league id, which a new object would
    // have to be given again.
    return ReadMarqueeLeague(response, data->GetMarqueeLeague());
}

bool ParseTooltips(const JsonTree::Node* root) {
    GameData* data = GameData::GetInstance();
    const Node* response = Response(root);
    MarqueeLeague* league = data ? data->GetMarqueeLeague() : nullptr;
    if (!response || !league) return false;
    Reader reader(response);
    for (const Node* element : Objects(reader.Array("tooltips"))) {
        Reader fields(element);
        int32_t number = 0;
        if (!fields.Int("sid", number, true)) return false;
        // A tooltip brings only a number and the needed points, so a season already held is left
        // alone rather than replaced by a barer one.
        if (league->FindSeason(number)) continue;
        int32_t needed = 0;
        if (!fields.Int("up", needed, true)) return false;
        auto season = std::make_unique<MarqueeSeason>();
        season->SetNumber(number);
        season->SetNeededPoints(needed);
        league->AddSeason(std::move(season));
    }
    return true;
}

}  // namespace ResponseParser
