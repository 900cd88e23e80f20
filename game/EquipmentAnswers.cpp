// Equipment items, the store elements that wrap an item or a tactic card with prices, the user's
// tactic and equipment inventories (54, 36), the equipment catalogue (38) and the formations (17).

#include <memory>

#include "game/GameConstants.h"
#include "game/GameData.h"
#include "game/ResponseParser.h"
#include "game/StoreData.h"

namespace ResponseParser {
namespace {

using JsonTree::Node;

// The boost keys in the order their records are appended; each boosts the attribute of its index.
constexpr JsonTree::Key kBoostKeys[kAttributeCount] = {"rt", "sh", "df", "gk", "ps", "st", "pc"};

// Null while there is no game data; the store readers then answer false before touching their
// array.
StoreData* Store() {
    GameData* data = GameData::GetInstance();
    return data ? data->GetStore() : nullptr;
}

// Clears the store list, then appends one wrapper per element; the first element that fails ends
// the read with false, keeping the ones before it. An absent array changes nothing.
template <typename Wrapper, typename ReadFn, typename ClearFn, typename AddFn>
bool ReadStoreList(const JsonTree::Array* array, ReadFn read, ClearFn clear, AddFn add) {
    // An absent list counts as success here, whereas ReadEquipmentList and ReadFormations answer
    // false for one.
    if (!array) return true;
    clear();
    for (const Node* element : Objects(array)) {
        auto wrapper = std::make_unique<Wrapper>();
        // The half-filled wrapper is freed on this return; only wholly read ones reach `add`,
        // which takes ownership.
        if (!read(element, *wrapper)) return false;
        add(std::move(wrapper));
    }
    return true;
}

// Reads equipment elements into new records handed to `add`; false at the first that fails.
template <typename Pointer, typename AddFn>
bool ReadEquipmentElements(const JsonTree::Array* array, AddFn add) {
    for (const Node* element : Objects(array)) {
        // Building the pointer from a raw `new` lets the same code serve the catalogue's
        // unique_ptr and the EquipmentPtr of the user's inventory.
        Pointer item(new EquipmentRecord());
        if (!ReadEquipment(element, item.get())) return false;
        add(std::move(item));
    }
    return true;
}

}  // namespace

// Fills the record in place and stops at the first required field that fails, so after false it
// may be half written. The callers in this file then throw the record away.
bool ReadEquipment(const JsonTree::Node* node, EquipmentRecord* equipment) {
    if (!node || !equipment) return false;
    Reader fields(node);
    if (!fields.Int("id", equipment->mId, true)) return false;
    // As long as the longest text field, the name: each setter cuts to its own field.
    char text[EquipmentRecord::kNameCapacity];
    // The inventory id is optional; without it the record keeps the id it had, and the read goes
    // on.
    if (fields.Has("invid")) {
        fields.Text("invid", text);
        equipment->SetInventoryId(text);
    }
    if (!fields.Int("rsw", equipment->mSalePrice, true) || !fields.Int("us", equipment->mUses, true)) return false;
    if (!fields.Text("nm", text, true)) return false;
    equipment->SetName(text);
    if (!fields.Text("pic", text, true)) return false;
    equipment->SetPicture(text);
    if (!fields.Int("pv", equipment->mPictureVersion, true)) return false;
    if (!fields.Text("ico", text, true)) return false;
    equipment->SetIcon(text);
    if (!fields.Int("iver", equipment->mIconVersion, true)) return false;
    if (!fields.Text("type", text, true)) return false;
    equipment->SetTypeName(text);
    if (!fields.Int("tyid", equipment->mTypeId, true)) return false;
    // The level is a nested object with its own "nm", which is why it needs a second reader: the
    // outer "nm" is the item's name, this one the level's.
    Reader level(fields.Child("lty"));
    if (!level.Int("lvid", equipment->mLevelId, true) || !level.Text("nm", text, true)) return false;
    equipment->SetLevelName(text);
    // Boosts are packed to the front: `count` moves on only when a key was read, so a slot whose
    // key is missing is used again for the next key. With only "sh" and "gk" sent, slot 0 gets
    // index 1, slot 1 gets index 3, and count ends at 2. It can't pass the array's end, as each
    // key fills at most one slot.
    EquipmentBoost boosts[kAttributeCount];
    size_t count = 0;
    for (int32_t i = 0; i < kAttributeCount; ++i) {
        EquipmentBoost& boost = boosts[count];
        if (!fields.Int32(kBoostKeys[i], boost.mAmount)) continue;
        boost.mIndex = int16_t(i);
        boost.SetAttribute(AttributeIndex(i));
        ++count;
    }
    equipment->AddBoosts({boosts, count});
    return true;
}

// The item's own fields and the store fields lie side by side in one element, so the element is
// read twice: first by ReadEquipment, then for level, promotion, lock and prices. `list` picks
// which store list is cleared and filled; ParseMyEquipment uses 1 for its promotions.
bool ReadStoreEquipment(const JsonTree::Array* array, int32_t list) {
    StoreData* store = Store();
    if (!store) return false;
    auto read = [](const Node* element, StoreEquipmentItem& wrapper) {
        auto equipment = std::make_shared<EquipmentRecord>();
        if (!ReadEquipment(element, equipment.get())) return false;
        wrapper.SetEquipment(std::move(equipment));
        Reader fields(element);
        return fields.Int("alv", wrapper.mLevel, true) && fields.Truth("prm", wrapper.mbPromo, true) &&
               fields.Truth("lkd", wrapper.mbLocked, true) && fields.Int("prc", wrapper.mPremium, true) &&
               fields.Int("cns", wrapper.mCoins, true);
    };
    return ReadStoreList<StoreEquipmentItem>(
        array, read, [&] { store->ClearEquipmentList(list); },
        [&](std::unique_ptr<StoreEquipmentItem> item) { store->AddEquipmentItem(list, std::move(item)); });
}

// Works as ReadStoreEquipment does, with a tactic card in the wrapper. No assigned id is passed
// on, hence the null; ParseMyTactics passes one for the user's own cards.
bool ReadStoreTactics(const JsonTree::Array* array, int32_t list) {
    StoreData* store = Store();
    if (!store) return false;
    auto read = [](const Node* element, StoreTacticItem& wrapper) {
        auto card = std::make_unique<TacticCard>();
        if (!ReadTacticCard(element, card.get(), nullptr)) return false;
        wrapper.SetTactic(std::move(card));
        Reader fields(element);
        return fields.Truth("prm", wrapper.mbPromo, true) && fields.Int("prc", wrapper.mPremiumPrice, true) &&
               fields.Int("cns", wrapper.mCoinPrice, true);
    };
    return ReadStoreList<StoreTacticItem>(
        array, read, [&] { store->ClearTacticList(list); },
        [&](std::unique_ptr<StoreTacticItem> item) { store->AddTacticItem(list, std::move(item)); });
}

// List 0 takes these store cards; list 1 is filled by ParseMyTactics from "PromoItems", so reading
// one doesn't clear the other.
bool ParseTacticsList(const JsonTree::Node* root) {
    const Node* response = Node::GetChild(root, "ServerResponse");
    return response && ReadStoreTactics(Node::GetArray(response, "TacticsList"), 0);
}

// The assigned id has to be read before the loop, because every card is read with it. The old
// cards are cleared even when no new list was sent.
bool ParseMyTactics(const JsonTree::Node* root) {
    GameData* data = GameData::GetInstance();
    const Node* response = Node::GetChild(root, "ServerResponse");
    if (!data || !response) return false;
    Reader fields(response);
    char assigned[45];  // cut as the cards' inventory ids are
    fields.Text("assigned", assigned);
    data->ClearTacticCards();
    // A card that does not read whole is kept all the same.
    for (const Node* element : Objects(fields.Array("TacticsList"))) {
        auto card = std::make_unique<TacticCard>();
        ReadTacticCard(element, card.get(), assigned);
        data->AddTacticCard(std::move(card));
    }
    // The promotions alone decide the result from here on; the outcome of the card reads above is
    // not looked at.
    return ReadStoreTactics(fields.Array("PromoItems"), 1);
}

// Appends to the catalogue and clears nothing; the two callers in these files empty it beforehand.
bool ReadEquipmentList(const JsonTree::Array* array) {
    GameConstants* constants = GameConstants::GetInstance();
    if (!array || !constants) return false;
    return ReadEquipmentElements<std::unique_ptr<EquipmentRecord>>(
        array, [&](std::unique_ptr<EquipmentRecord> item) { constants->AddEquipment(std::move(item)); });
}

// The clear comes before the list is looked up, so an answer without "eqlst" leaves an empty
// catalogue and gives false.
bool ParseEquipmentList(const JsonTree::Node* root) {
    GameConstants* constants = GameConstants::GetInstance();
    if (!constants) return false;
    constants->ClearEquipment();
    return ReadEquipmentList(Node::GetArray(root, "ServerResponse/eqlst"));
}

// The loose items are destroyed first, whatever the answer holds. An answer without "eqlst" then
// counts as success, and its "promo" list is not looked at.
bool ParseMyEquipment(const JsonTree::Node* root, MyTeamRecord* team) {
    if (!team) return false;
    team->DestroyLooseEquipment();
    const JsonTree::Array* list = Node::GetArray(root, "ServerResponse/eqlst");
    if (!list) return true;
    // At a bad element the items before it stay in the inventory, and the promotions are not read.
    if (!ReadEquipmentElements<EquipmentPtr>(list, [&](EquipmentPtr item) { team->AddInventoryEquipment(std::move(item)); }))
        return false;
    return ReadStoreEquipment(Node::GetArray(root, "ServerResponse/promo"), 1);
}

// A formation is added only once its three required fields are read; those before a bad one stay.
// `text` is used twice, so Parse must take the type before "tfid" overwrites it.
bool ReadFormations(const JsonTree::Array* array) {
    GameConstants* constants = GameConstants::GetInstance();
    if (!array || !constants) return false;
    for (const Node* element : Objects(array)) {
        Reader fields(element);
        auto formation = std::make_unique<TeamFormation>();
        char text[48];
        int32_t level = 0;
        if (!fields.Text("type", text, true)) return false;
        formation->Parse(text);
        if (!fields.Int("alv", level, true)) return false;
        formation->SetUnlockLevel(level);
        if (!fields.Text("tfid", text, true)) return false;
        formation->SetId(text);
        constants->AddFormation(std::move(formation));
    }
    return true;
}

// Needs the user's team to exist, though the formations themselves go to GameConstants and are
// added to those already there.
bool ParseFormations(const JsonTree::Node* root) {
    const GameData* data = GameData::GetInstance();
    if (!data || !data->GetMyTeam()) return false;
    return ReadFormations(Node::GetArray(root, "ServerResponse/TeamFormationsList"));
}

}  // namespace ResponseParser
