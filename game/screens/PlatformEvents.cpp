#include "game/screens/PlatformEvents.h"

#include <memory>

#include "framework/audio/SoundEngine.h"
#include "game/FriendsLeague.h"
#include "game/GameApplication.h"
#include "game/GameData.h"
#include "game/GameOptions.h"
#include "game/GameRequests.h"
#include "game/GameSession.h"
#include "game/IGameUi.h"
#include "game/RequestBody.h"
#include "game/screens/NativeCall.h"
#include "game/screens/ScreensContext.h"
#include "net/game/DownloadCache.h"
#include "net/game/GameServices.h"

namespace {

SoundEngine* Sound() {
    GameSession* session = GameSession::Peek();
    return session ? session->GetSoundEngine() : nullptr;
}

const std::string* Text(const PlatformEventData& data) { return std::get_if<std::string>(&data); }

void SendPurchase(const PlatformPurchase& purchase) {
    RequestBody::Purchase body;
    body.mpTransactionId = purchase.mTransactionId.c_str();
    body.mpSellId = purchase.mSellId.c_str();
    body.mpReceipt = purchase.mReceipt.c_str();
    GameRequests::SendPurchase(RequestBody::WritePurchase(body));
}

// A new game state in place of the old one; nothing of the old one survives. The session's round
// ends with it, before its state goes: nothing of the old session is sent, answered or told after.
void RestartGame() {
    GameRequests::EndRound();
    delete GameData::GetInstance();
    GameData::SetInstance(new GameData());
    GetGameUi().ImageCacheClear();
    GameUiCall("RestartGame");
}

// The friends league takes the glue's friend table: friends no longer listed go, new ones come
// (the league then needs a refresh); with `copyDetails` each listed friend takes the table's name
// and avatar.
void MergeSocialFriends(bool copyDetails) {
    GameData* data = GameData::GetInstance();
    if (!data) return;
    if (!data->GetFriendsLeague()) data->SetFriendsLeague(std::make_unique<FriendsLeague>());
    FriendsLeague& league = *data->GetFriendsLeague();
    league.ClearPresenceMarks();
    if (const SocialFriendTableRef table = ScreensContext::Current().Glue().AppGetSocialFriends()) {
        for (const auto& [key, entry] : *table) {
            FriendRecord* record = league.AddOrMarkFriend(entry.mUserId.c_str());
            if (!record || !copyDetails) continue;
            record->SetName(entry.mDisplayName.c_str());
            record->SetAvatar(entry.mAvatarPath.c_str(), entry.mAvatarId);
        }
    }
    league.RemoveAbsentFriends();
    GameUiCall("OnPlayerDataReceived");
}

}  // namespace

void GameOnPlatformEvent(PlatformEvent kind, const PlatformEventData& data) {
    switch (kind) {
        case PlatformEvent::kStoreListReady:
            ScreensContext::Current().TakePremiumList();
            GameUiCall("OnMTXSuccess");
            break;
        case PlatformEvent::kPurchaseEnded:
            // With a receipt for the game server the movie hears the sell id: the purchase waits
            // for its credit. The movie hears it after the presses it received before: the second
            // click of a double click, come while the purchase was on its way, finds it still on.
            if (const auto* purchase = std::get_if<PlatformPurchase>(&data)) {
                GetGameUi().AfterQueuedInput([sellId = purchase->mSellId] { GameUiCall("OnPurchaseComplete", sellId.c_str()); });
                SendPurchase(*purchase);
            } else {
                GetGameUi().AfterQueuedInput([] { GameUiCall("OnPurchaseComplete"); });
            }
            break;
        case PlatformEvent::kRestart:
            RestartGame();
            break;
        case PlatformEvent::kFriendsChanged:
            GameRequests::SendFriendAdded();
            break;
        case PlatformEvent::kFriendRemoved:
        case PlatformEvent::kAvatarsReady:
            MergeSocialFriends(kind == PlatformEvent::kAvatarsReady);
            break;
        case PlatformEvent::kInterstitialShown:
            if (SoundEngine* sound = Sound()) {
                sound->PauseAll();
                sound->Suspend();
            }
            break;
        case PlatformEvent::kInterstitialClosed:
            if (SoundEngine* sound = Sound()) {
                sound->Resume();
                sound->ResumeAll();
                sound->SetVolume(GameSession::Peek()->GetSoundId("background_music.mp3"),
                                 float(GameOptions::Get().mMusicVolume) / 100.0f);
            }
            break;
        case PlatformEvent::kSocialReward:
            if (const std::string* prize = Text(data)) GameRequests::SendSocialPrize(prize->c_str());
            break;
        case PlatformEvent::kBlockingError:
            // The next frame's update sends the player to the abort screen.
            GameServices::SetDiskOk(false);
            break;
        case PlatformEvent::kServerFull:
            GameUiCall("NetworkError", ScreenNatives::Localised("izmv_client_server_full"), "true");
            break;
        case PlatformEvent::kSocialUiOpened:
            GetGameUi().TouchEnded(0, 0, -1.0f, -1.0f);
            if (GameApplication* application = GameApplication::GetInstance()) application->ForgetPendingTouch();
            break;
        case PlatformEvent::kPurchaseCancelled:
            GameUiCall("GameError", ScreenNatives::Localised("izmv_client_buy_cancelled"), "false");
            break;
        case PlatformEvent::kAvatarServer:
            if (const std::string* url = Text(data)) AvatarCache::Instance()->SetServer(url->c_str());
            break;
        case PlatformEvent::kFriendListReady:
        case PlatformEvent::kServicesStarted:
            break;
    }
}
