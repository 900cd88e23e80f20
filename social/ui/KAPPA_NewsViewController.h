#pragma once
// The news feed screen: the updates tab (stories of the player and his friends, with a feed
// banner below) and the invites tab (friend invitations, then the challenges from friends). Rows
// come from the data broker's news batches, one cell per row kind; a selected row expands into a
// cell with buttons, whose actions launch, challenge or buy games, open links and profiles, and
// answer invitations and challenges.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/runloop/RunLoop.h"
#include "social/core/Banner.h"
#include "social/data/KAPPA_DataManager.h"
#include "social/data/KAPPA_NewsFeed.h"
#include "social/ui/KAPPA_FriendCells.h"
#include "social/ui/KAPPA_NewsFeedCells.h"
#include "social/ui/KappaBars.h"
#include "social/ui/KappaPopups.h"
#include "social/ui/KappaScreenRoot.h"

namespace QZ::Social {

class KAPPA_NewsViewController final : public KAPPA_TabsAndTableViewController,
                                       public KAPPA_TableViewCellDelegate,
                                       public KAPPA_NewsFeedSuperCellDelegate,
                                       public KAPPA_FriendReqAcceptDelegate,
                                       public KAPPA_FriendChallengeAcceptDelegate,
                                       public KAPPA_FriendsBlankCellDelegate,
                                       public KAPPA_FRAFeedDelegate,
                                       public KAPPA_FeedBannerDelegate,
                                       public KAPPA_PopupResultsLoadingDelegate,
                                       public KAPPA_PopupErrorDelegate {
public:
    enum Tab : int32_t { kUpdates = 0, kInvites = 1 };
    static constexpr double kRowHeight = 66;
    static constexpr double kReloadAvatarsInterval = 3;
    // The banner type of the news feed.
    static constexpr int32_t kBannerType = 10;
    using FeedList = std::vector<std::shared_ptr<KAPPA_NewsFeed>>;

    // The broker, popups and root are not owned; the root hands itself to the screens it makes.
    KAPPA_NewsViewController(SocialContext& context, UI::Application& application, ISocialCore& core,
                             KAPPA_DataManager& broker, KAPPA_PopupMessageManager* popups, IKappaScreenRoot* root,
                             std::string nibName = "KAPPA_TabsAndTableViewController");
    ~KAPPA_NewsViewController() override;
    const char* ClassName() const override { return "KAPPA_NewsViewController"; }

    // Screen hooks.
    std::string getNavTitle() override;
    std::string getLeftTabName() override;
    std::string getRightTabName() override;
    void ViewDidLoad() override;
    void ViewWillAppear(bool animated) override;
    void ViewDidUnload() override;
    void openingView() override;
    void resumingView() override;
    void pausingView() override { synchingDone(); }
    void updateView() override { reloadData(); }
    void closingView() override;
    void orientationChanged() override;
    void reloadData() override;

    // Table.
    int NumberOfRows(UI::TableView&, int section) override;
    std::shared_ptr<UI::TableViewCell> CellForRow(UI::TableView& table, UI::IndexPath path) override;
    double HeightForRow(UI::TableView&, UI::IndexPath) override { return kRowHeight; }
    void DidSelectRow(UI::TableView& table, UI::IndexPath path) override;

    // Tabs and loading; the pull to update loads without the popup.
    void leftTabPressed() override;
    void rightTabPressed() override;
    bool RespondsToReload() const override { return true; }
    void reloadTableViewDataSource() override { reloadTableViewDataSource(false); }
    void reloadTableViewDataSource(bool showPopup);
    void checkResetInvitesBadgeCount();

    // Broker answers.
    void handleUpdatesRetrieved(const Fdn::Notification& notification);
    void handleNewsBannerRetrieved(const Fdn::Notification& notification);
    void handleInvitesRetrieved(const Fdn::Notification& notification);
    void handleAceeptedFriendRequest(const Fdn::Notification& notification);
    void handleDeclinedFriendRequest(const Fdn::Notification& notification);
    void handleDeleteStoryRequest(const Fdn::Notification& notification);
    void handleUserBlocked(const Fdn::Notification& notification);
    void handleUserReported(const Fdn::Notification& notification);
    void removeDataManagerObservers();

    // Layout and banner.
    void resetFrames();
    void showFeedBanner(const std::shared_ptr<Banner>& banner);
    void closeFeedBanner();
    void updateAvatars();
    bool isGameOwned(const std::optional<std::string>& sellId);
    // The signed-in user owns the game of this sell id (no one does once signed out).
    bool OwnsGame(int32_t sellId);

    // Story rows.
    void newsFeedPromotionLaunch(const UI::IndexPath& path) override;
    void newsFeedPromotionGetIt(const UI::IndexPath& path) override;
    void newsFeedNewsGoTo(const UI::IndexPath& path) override;
    void newsFeedAchievementLaunch(const UI::IndexPath& path) override;
    void newsFeedScoreLaunch(const UI::IndexPath& path) override;
    void newsFeedGameplayLaunch(const UI::IndexPath& path) override;
    void newsFeedAchievementChallenge(const UI::IndexPath& path) override;
    void newsFeedScoreChallenge(const UI::IndexPath& path) override;
    void newsFeedGameplayChallenge(const UI::IndexPath& path) override;
    void newsFeedAchievementProfile(const UI::IndexPath& path) override;
    void newsFeedScoreProfile(const UI::IndexPath& path) override;
    void newsFeedGameplayProfile(const UI::IndexPath& path) override;
    void showLaunchErrorPopup(const UI::IndexPath& path) override;
    void buyAction(int32_t row) override;
    void newsFeedSuperClose(const UI::IndexPath& path) override { CollapseRow(path); }

    // Invitation and challenge rows.
    void acceptFriend(const UI::IndexPath& path) override;
    void rejectFriend(const UI::IndexPath& path) override;
    void profileFriendPressed(const UI::IndexPath& path) override;
    void ignoreFriendChallenge(const UI::IndexPath& path) override;
    void launchFriendChallenge(const UI::IndexPath& path) override;
    void reportUserAtIndex(const UI::IndexPath& path, const std::string& message) override;
    void blockUserAtIndex(const UI::IndexPath& path) override;
    void twoBtnCellClosed(const UI::IndexPath& path) override { CollapseRow(path); }
    void feedClosed(const UI::IndexPath& path) override { CollapseRow(path); }
    void profilePressed(const UI::IndexPath& path) override;

    // Banner, launch-error popup, loading popup.
    void bannerSelectedWithUrl(const std::optional<std::string>& url, int32_t bannerId) override;
    bool errorPopupClickedButtonAtIndex(int32_t index) override;
    void resultsLoadingCancelled() override;

    std::optional<FeedList> mUpdatesList;
    std::optional<FeedList> mInvitesList;
    int32_t mFeedTab = kUpdates;
    std::optional<UI::IndexPath> mCurrSelRow;
    std::optional<UI::IndexPath> mPrevSelRow;
    // The record of the expanded row, which a list answer keeps open while it is still listed.
    std::shared_ptr<KAPPA_NewsFeed> mOpenedFeed;
    std::unique_ptr<KAPPA_FeedBannerViewController> mFeedBanner;
    double mainTableViewHeight = 0;
    int32_t currRow = 0;
    bool mNetworkOpInProgress = false;
    // The row whose change is under way, and whether a row's change's outcome is not known.
    std::shared_ptr<KAPPA_NewsFeed> mChangeFeed;
    bool RowPending(const KAPPA_NewsFeed& feed) const;
    // A change that did not succeed: pending (not known), never sent, or refused.
    void ChangeNotMade(const Fdn::Value& userInfo, int32_t notKnownText);
    // "Cannot connect" for a read with no answer, unless the root said it.
    void ReadFailed(const Fdn::Value& userInfo);
    bool mMustResetInvitesBadgeCount = false;
    bool mNewsViewVisible = false;
    QZ::Platform::RunLoop::TimerId mReloadAvatarsTimer = 0;  // 0: none pending
    // The invites list on show had its redraw for missing pictures.
    bool mAvatarsRedrawn = false;

private:
    enum class Source { kAchievement, kScore };
    using Handler = void (KAPPA_NewsViewController::*)(const Fdn::Notification&);
    // Observes the broker's notification of that index (once).
    void Observe(int32_t notification, Handler handler);
    void StopObserving(int32_t notification);
    // The row's record in a list, when it exists (and is of the kind, when one is named).
    std::shared_ptr<KAPPA_NewsFeed> Row(const std::optional<FeedList>& list, int32_t row,
                                        std::optional<int32_t> kind = std::nullopt) const;
    std::shared_ptr<KAPPA_NewsFeed> CurrentTabRow(int32_t row) const;
    bool Expanded(int32_t row) const { return mCurrSelRow && mCurrSelRow->row == row; }
    // The row of the opened record in the shown tab's list as it is now; none once it is gone.
    std::optional<UI::IndexPath> OpenedRowNow() const;
    std::shared_ptr<UI::TableViewCell> UpdatesCell(UI::TableView& table, int32_t row);
    std::shared_ptr<UI::TableViewCell> InvitesCell(UI::TableView& table, int32_t row);
    void SetInvitationIcon(KAPPA_CommonUserCell& cell, const KAPPA_NewsFeed& feed);
    void CollapseRow(const UI::IndexPath& path);
    // An invitation request: ignored while one runs; closes its popup when the row is not one.
    void StartInviteRequest(const UI::IndexPath& path, int32_t loadingText, std::optional<int32_t> kind,
                            int32_t notification, Handler handler,
                            const std::function<void(const KAPPA_NewsFeed&)>& call);
    void InviteRequestAnswered(const Fdn::Notification& notification, int32_t dm, const char* key, bool reload);
    // Story actions on rows of the updates tab.
    void LaunchStory(const UI::IndexPath& path, int32_t kind, Source source);
    void ChallengeStory(const UI::IndexPath& path, int32_t kind, Source source);
    void StoryProfile(const UI::IndexPath& path, int32_t kind);
    void LinkStory(const UI::IndexPath& path, int32_t kind, const char* label);
    // The core's link handler; nil or empty counts as opened.
    bool OpenLink(const std::optional<std::string>& link);
    void Track(int32_t event, int32_t keyType1, const std::optional<std::string>& value1, int32_t keyType2,
               const std::optional<std::string>& value2);
    void SetTableHeight(double height);
    void PlaceBanner();
    bool IsLandscapeLayout();
    int32_t UIMode() { return mRoot ? mRoot->getKAPPAUIMode() : 0; }
    void ShowRightTabCount(bool highlighted);
    void CloseLoading();

    ISocialCore& mCore;
    KAPPA_DataManager& mBroker;
    KAPPA_PopupMessageManager* mpPopups;
    IKappaScreenRoot* mRoot;
};

}  // namespace QZ::Social
