/*
 * Connects the training and staff screens of the script with TrainingData, StaffData and the
 * server requests. The training screen works through a loaded flag: entering the screen or
 * claiming a result raises it, and GetTrainingStatus lowers it as it hands out the status. Staff
 * actions first store the chosen member's id in StaffData and then send their request. Paid
 * actions treat payment 0 as coins and anything else as premium coins, and report a purchase only
 * when it is accepted or the balance covers it.
 */
#include "game/screens/TrainingStaffNatives.h"

#include <cstring>
#include <string>

#include "game/GameData.h"
#include "game/GameRequests.h"
#include "game/IGameUi.h"
#include "game/LoadedRequestRegistry.h"
#include "game/StaffData.h"
#include "game/TrainingData.h"
#include "game/screens/NativeCall.h"
#include "game/screens/ScreensContext.h"
#include "game/screens/ScriptShapes.h"

namespace ScreenNatives {
namespace {

// Has to equal the path under which the registry records the training request, or each visit to
// the screen would ask the server again.
constexpr char kTrainingPath[] = "/tq/games/zorbmarquee/training/";
constexpr char kTrainingScreen[] = "TrainingScreen";
constexpr char kTrainingPopupText[] = "Training";

bool Covers(const GameData& data, bool coins, int32_t price) {
    // A balance equal to the price is enough: 100 coins cover a price of 100.
    return (coins ? data.coins : data.premiumCoins) >= price;
}

// Fixes the argument, so that StartDataScreen can take this as a sender without parameters.
void SendStaffList() { GameRequests::SendStaff(false); }

// (the kind's active flag, the active member's id or undefined). A collect ends the kind's
// work, so its flag is clear while the member stays the kind's.
ZinValue* ActiveOf(int32_t kindState, const StaffMember* member) {
    return ArrayOf({Boolean(member != nullptr && kindState != StaffMember::kIdle),
                    member ? Text(member->GetId()) : Undefined()});
}

}  // namespace

ZinValue* OnTrainingPopup(ZinValue*, int32_t) {
    const GameData* data = GameData::GetInstance();
    // No popup is offered before the user has a team.
    if (!data || !data->GetMyTeam()) return Undefined();
    return ArrayOf({Text(kTrainingPopupText)});
}

ZinValue* OnEnterTrainingScreen(ZinValue*, int32_t) {
    const GameData* data = GameData::GetInstance();
    TrainingData* training = data ? data->GetTraining() : nullptr;
    if (!training) return Undefined();
    if (LoadedRequestRegistry::GetInstance()->Contains(kTrainingPath)) {
        // Raised before the script is called, because the script may ask for the status during
        // that call and would otherwise get undefined.
        training->SetLoaded(true);
        GameUiCall("TrainingListReady");
    } else {
        GameRequests::SendTraining(false);
    }
    return Undefined();
}

ZinValue* GetTrainingStatus(ZinValue*, int32_t) {
    const GameData* data = GameData::GetInstance();
    TrainingData* training = data ? data->GetTraining() : nullptr;
    // The status is shown once per refresh: the answers and the screen's own refreshes set it.
    if (!training || !training->IsLoaded()) return Undefined();
    // Lowering the flag makes the status a single read: a second call gives undefined until
    // something raises the flag again.
    training->SetLoaded(false);
    ScriptArray countdown;
    countdown.Int(training->GetRemainingHours()).Int(training->GetRemainingMinutes()).Int(training->GetRemainingSeconds());
    ScriptArray status;
    // The countdown is a nested array at index 2, between the active training's id and the three
    // point values.
    status.Int(training->GetStatus()).Int(training->GetActiveTrainingId()).Add(countdown.Make());
    status.Int(training->GetTrainingPoints()).Int(training->GetTrainingPool()).Int(training->GetMaxTrainingPool());
    return status.Make();
}

ZinValue* GetTrainingList(ZinValue*, int32_t) {
    const GameData* data = GameData::GetInstance();
    const TrainingData* training = data ? data->GetTraining() : nullptr;
    // An empty list is reported as undefined, so the script never gets an empty array from here.
    if (!training || training->GetTrainings().empty()) return Undefined();
    ScriptArray offers;
    for (const auto& offer : training->GetTrainings()) offers.Add(ScriptShapes::Training(*offer));
    return offers.Make();
}

ZinValue* SelectTraining(ZinValue*, int32_t count) {
    int32_t id = 0;
    if (!NativeArgs(count).Int(0, &id)) return Undefined();
    GameRequests::SendStartTraining(id);
    return Undefined();
}

ZinValue* CancelTraining(ZinValue*, int32_t) {
    GameRequests::SendCancelTraining();
    return Undefined();
}

ZinValue* OnClaimPopupOk(ZinValue*, int32_t) {
    const GameData* data = GameData::GetInstance();
    // The popup can be confirmed on other screens too, where there is no training view to refresh.
    if (!data || strcmp(data->GetCurrentScreen(), kTrainingScreen) != 0) return Undefined();
    // GetTrainingStatus has probably used up the flag by now, so it is raised again before the
    // script is told to refresh.
    data->GetTraining()->SetLoaded(true);
    GameUiCall("TrainingClaimedRefresh");
    return Undefined();
}

ZinValue* OnInstantTraining(ZinValue*, int32_t count) {
    const NativeArgs args(count);
    int32_t id = 0, payment = 0;
    // Unreadable arguments give undefined, while a purchase that can't be made gives false, so the
    // script can tell them apart.
    if (!args.Int(0, &id) || !args.Int(1, &payment)) return Undefined();
    const GameData* data = GameData::GetInstance();
    TrainingData* training = data ? data->GetTraining() : nullptr;
    if (!training) return Boolean(false);
    const bool coins = payment == 0;
    int32_t price = 0;
    // SendInstant both sends the request and fills in the price, which is why the purchase is
    // reported only after it returns true.
    if (!training->SendInstant(id, PaymentText(payment), &price)) return Boolean(false);
    const std::string label = "training " + std::to_string(id);
    ReportPurchase(coins, price, label.c_str());
    return Boolean(true);
}

ZinValue* OnBuyPrivateTrainer(ZinValue*, int32_t count) {
    const NativeArgs args(count);
    int32_t id = 0, payment = 0, price = 0;
    if (!args.Int(0, &id) || !args.Int(1, &payment)) return Undefined();
    // The price comes from the script, is optional and serves only the balance check and the
    // report; the request doesn't carry it.
    args.Int(2, &price);
    GameRequests::SendPrivateTrainer(id, PaymentText(payment));
    const GameData* data = GameData::GetInstance();
    const bool coins = payment == 0;
    // The request has already gone out whatever the balance; this test only keeps a purchase the
    // user can't pay for out of the telemetry.
    if (data && Covers(*data, coins, price)) ReportPurchase(coins, price, "private trainer");
    return Undefined();
}

ZinValue* OnIsTrainingActive(ZinValue*, int32_t) {
    const GameData* data = GameData::GetInstance();
    const TrainingData* training = data ? data->GetTraining() : nullptr;
    return Integer(training && training->GetStatus() == TrainingData::kRunning ? 1 : 0);
}

ZinValue* OnStartStaffScreen(ZinValue*, int32_t) {
    if (GameData* data = GameData::GetInstance()) StartDataScreen(*data, GameRequests::PathOf(75), &SendStaffList);
    return Undefined();
}

ZinValue* OnEnterStaffScreen(ZinValue*, int32_t) {
    if (GameData* data = GameData::GetInstance()) EnterDataScreen(*data, "OnStaffReady");
    return Undefined();
}

ZinValue* OnGetStaffScreen(ZinValue*, int32_t) {
    const GameData* data = GameData::GetInstance();
    const StaffData* staff = data ? data->GetStaff() : nullptr;
    if (!staff) return Undefined();
    ScriptArray screen;
    // Coaches, trainers and investors form one flat list in this order, followed by three state
    // pairs in the same order. With 3, 4 and 2 members the array has 12 entries and the pairs
    // stand at 9, 10 and 11.
    for (const auto& coach : staff->GetCoaches()) screen.Add(ScriptShapes::Staff(*coach));
    for (const auto& trainer : staff->GetTrainers()) screen.Add(ScriptShapes::Staff(*trainer));
    for (const auto& investor : staff->GetInvestors()) screen.Add(ScriptShapes::Staff(*investor));
    // A trainer at rest, or whose uses run, is no active trainer of the screen.
    const TrainerStaff* trainer = staff->GetActiveTrainer();
    // Only the local pointer is cleared; StaffData keeps its active trainer. ActiveOf then turns
    // the null into [false, undefined].
    if (trainer && (trainer->GetState() == StaffMember::kIdle || trainer->GetState() == StaffMember::kInUse))
        trainer = nullptr;
    screen.Add(ActiveOf(staff->GetCoachState(), staff->GetActiveCoach()))
        .Add(ActiveOf(staff->GetTrainerState(), trainer))
        .Add(ActiveOf(staff->GetInvestorState(), staff->GetActiveInvestor()));
    return screen.Make();
}

ZinValue* OnActivateStaff(ZinValue*, int32_t count) {
    std::string id;
    const GameData* data = GameData::GetInstance();
    if (!data || !NativeArgs(count).Text(0, &id)) return Undefined();
    // Stored before sending, so that the id is in place whenever the answer arrives.
    // OnCollectStaff keeps the same order.
    data->GetStaff()->SetRequestStaffId(id.c_str());
    GameRequests::SendActivateStaff(id.c_str());
    return Undefined();
}

ZinValue* OnCollectStaff(ZinValue*, int32_t count) {
    std::string id;
    const GameData* data = GameData::GetInstance();
    if (!data || !NativeArgs(count).Text(0, &id)) return Undefined();
    data->GetStaff()->SetRequestStaffId(id.c_str());
    GameRequests::SendCollectStaff(id.c_str());
    return Undefined();
}

ZinValue* OnBuyInstantStaff(ZinValue*, int32_t count) {
    const NativeArgs args(count);
    std::string id;
    int32_t payment = 0, price = 0;
    bool activate = false;
    const GameData* data = GameData::GetInstance();
    if (!data || !args.Text(0, &id) || !args.Int(1, &payment)) return Undefined();
    // The activate flag and the price are optional and start as false and 0.
    args.Bool(2, &activate);
    args.Int(3, &price);
    StaffData& staff = *data->GetStaff();
    // Must come before StartRequested and GetRequestedKind, since both work on the member whose id
    // is stored here.
    staff.SetRequestStaffId(id.c_str());
    // Working from now on this screen; the answer collects the result.
    if (activate) staff.StartRequested();
    const std::string label = std::string(staff.GetRequestedKind()) + " " + id;
    const bool coins = payment == 0;
    // Only the report depends on the balance; the request below is sent either way.
    if (Covers(*data, coins, price)) ReportPurchase(coins, price, label.c_str());
    GameRequests::SendInstantStaff(id.c_str(), PaymentText(payment));
    return Undefined();
}

ZinValue* OnGetCollectResult(ZinValue*, int32_t) {
    const GameData* data = GameData::GetInstance();
    const StaffData* staff = data ? data->GetStaff() : nullptr;
    if (!staff) return Undefined();
    const int32_t seconds = staff->GetCollectTime();
    ScriptArray result;
    // Splits the seconds from left to right: 7384 gives 7384 / 3600 = 2 hours, then 184 / 60 = 3
    // minutes, then 4 seconds.
    result.Int(seconds / 3600).Int(seconds % 3600 / 60).Int(seconds % 60).Str(staff->GetCollectText());
    return result.Make();
}

ZinValue* GetStaffReadyCount(ZinValue*, int32_t) {
    const GameData* data = GameData::GetInstance();
    const StaffData* staff = data ? data->GetStaff() : nullptr;
    // A count of 0 means that no member is ready, while undefined means there is no staff data
    // yet.
    return staff ? Integer(staff->CountReadyActive()) : Undefined();
}

}  // namespace ScreenNatives
