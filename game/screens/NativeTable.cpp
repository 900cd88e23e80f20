#include "game/screens/NativeTable.h"

#include <cstring>

#include "game/screens/TrainingStaffNatives.h"

namespace ScreenNatives {
namespace {

// Grouped by screen in the order the movies were written against; a script finds a native by name.
constexpr NativeRow kNatives[] = {
    // Training and staff.
    {"OnTrainingPopup", &OnTrainingPopup},
    {"OnEnterTrainingScreen", &OnEnterTrainingScreen},
    {"GetTrainingStatus", &GetTrainingStatus},
    {"GetTrainingList", &GetTrainingList},
    {"SelectTraining", &SelectTraining},
    {"CancelTraining", &CancelTraining},
    {"OnClaimPopupOk", &OnClaimPopupOk},
    {"OnInstantTraining", &OnInstantTraining},
    {"OnBuyPrivateTrainer", &OnBuyPrivateTrainer},
    {"OnIsTrainingActive", &OnIsTrainingActive},
    {"OnStartStaffScreen", &OnStartStaffScreen},
    {"OnEnterStaffScreen", &OnEnterStaffScreen},
    {"OnGetStaffScreen", &OnGetStaffScreen},
    {"OnActivateStaff", &OnActivateStaff},
    {"OnBuyInstantStaff", &OnBuyInstantStaff},
    {"OnCollectStaff", &OnCollectStaff},
    {"OnGetCollectResult", &OnGetCollectResult},
    {"GetStaffReadyCount", &GetStaffReadyCount},
};

}  // namespace

std::span<const NativeRow> NativeTable() { return kNatives; }

ZinNativeCallback FindNative(const char* name) {
    if (!name) return nullptr;
    for (const NativeRow& row : kNatives) {
        if (strcmp(row.mpName, name) == 0) return row.mNative;
    }
    return nullptr;
}

}  // namespace ScreenNatives
