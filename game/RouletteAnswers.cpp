// The roulette answer (87) and its tickets.

#include <algorithm>
#include <climits>
#include <memory>

#include "game/GameData.h"
#include "game/ResponseParser.h"
#include "game/RouletteData.h"

namespace ResponseParser {

// All three fields are read before the ticket is touched, so a failed read leaves it unchanged.
bool ReadRouletteTicket(const JsonTree::Node* node, RouletteTicket* ticket) {
    if (!node || !ticket) return false;
    Reader reader(node);
    // Read in 64 bits so that the range check sees the full number. Narrowed first, 4294967298
    // would turn into 2 and pass as a wheel slot.
    int64_t type = 0;
    if (!reader.Int64("type", type, true)) return false;
    char id[64];
    if (!reader.Text("id", id, true)) return false;
    int32_t free = 0;
    if (!reader.Int32("fs", free, true)) return false;
    // Only a wheel slot is a type; another number keeps the previous one.
    if (type >= 0 && type < RouletteData::kSlotCount) ticket->SetType(int32_t(type));
    ticket->SetId(id);
    ticket->SetFree(free != 0);
    return true;
}

// The new roulette is built aside and installed only at the end, so an answer that fails at any
// point leaves the current one in place.
bool ParseRoulette(const JsonTree::Node* root) {
    GameData* data = GameData::GetInstance();
    if (!data) return false;
    auto roulette = std::make_unique<RouletteData>();
    const JsonTree::Node* response = JsonTree::Node::GetChild(root, "ServerResponse");
    if (!response) return false;
    Reader reader(response);
    int32_t value = 0;
    if (!reader.Int("nfs", value, true)) return false;
    roulette->SetFreeSpinCount(value);
    if (!reader.Int("rs", value, true)) return false;
    roulette->SetSecondsToReset(value);
    for (const JsonTree::Node* element : Objects(reader.Array("ts"))) {
        auto ticket = std::make_unique<RouletteTicket>();
        if (ReadRouletteTicket(element, ticket.get())) roulette->AddTicket(std::move(ticket));
    }
    for (const int32_t slot : Integers(reader.Array("ar"))) {
        // A slot outside the wheel rejects the whole answer, whereas a ticket that does not read
        // is merely dropped.
        if (slot < 0 || slot >= RouletteData::kSlotCount) return false;
        roulette->SetSlotFlag(slot, true);
    }
    // Tickets that are not covered by the free spins count as paid: 7 tickets with 3 free spins
    // give 4. The subtraction is done in 64 bits because the server's count may be any 32-bit
    // value, and the result is clamped before it is narrowed.
    const int64_t paid = int64_t(roulette->GetTickets().size()) - roulette->GetFreeSpinCount();
    roulette->SetPaidSpinCount(int32_t(std::clamp<int64_t>(paid, INT32_MIN, INT32_MAX)));
    data->SetRoulette(std::move(roulette));
    return true;
}

}  // namespace ResponseParser
