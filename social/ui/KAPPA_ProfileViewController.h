#pragma once
// The signed-in user's profile: the info row (avatar, name, details, sign-out and edit), the
// owned games with the more-games tile, an optional banner and the document links (terms, privacy
// policy, licence), each document shown over the screen. The friend profile screen derives from
// it. Everything it shows comes from the data broker's profile, banner and document batches.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "social/core/Banner.h"
#include "social/core/GameInfo.h"
#include "social/data/KAPPA_DataManager.h"
#include "social/data/KAPPA_MyProfile.h"
#include "social/ui/HTMLDocumentViewController.h"
#include "social/ui/KAPPAUIViewController.h"
#include "social/ui/KAPPA_NewsFeedCells.h"
#include "social/ui/KAPPA_ProfileCells.h"
#include "social/ui/KappaOutcome.h"
#include "social/ui/KappaPopups.h"
#include "social/ui/KappaScreenRoot.h"

namespace QZ::Social {

class KAPPA_ProfileViewController : public KAPPAUIViewController,
                                    public UI::TableViewDataSource,
                                    public UI::TableViewDelegate,
                                    public KAPPA_ProfileInfoDelegate,
                                    public KAPPA_ProfileTermsAndPolicyDelegate,
                                    public KAPPA_GameViewDelegate,
                                    public KAPPA_FeedBannerDelegate,
                                    public KAPPA_PopupResultsLoadingDelegate,
                                    public KAPPA_PopupErrorDelegate {
public:
    static constexpr const char* kNibName = "KAPPA_ProfileViewController";
    // Banner types of the own profile and of any other.
    static constexpr int32_t kOwnBannerType = 11;
    static constexpr int32_t kOtherBannerType = 12;

    // The core, broker, popups and root are not owned; the root hands itself to the screens it makes.
    KAPPA_ProfileViewController(SocialContext& context, UI::Application& application, ISocialCore& core,
                                KAPPA_DataManager& broker, KAPPA_PopupMessageManager* popups, IKappaScreenRoot* root);
    ~KAPPA_ProfileViewController() override;
    const char* ClassName() const override { return "KAPPA_ProfileViewController"; }

    // Screen hooks.
    std::string getNavTitle() override;
    void ViewDidLoad() override;
    void ViewWillAppear(bool animated) override;
    void openingView() override;
    void closingView() override;
    void updateView() override;
    void reloadData() override;
    void orientationChanged() override;
    virtual void specificOpening() { reloadProfile(); }
    virtual void specificClosing() {}
    virtual void removeDataManagerObservers();

    // Loading.
    void reloadProfile();
    void handleMyProfileDataRetrieved(const Fdn::Notification& notification);
    void handleBannerRetrieved(const Fdn::Notification& notification);
    void handleDocumentRetrieved(const Fdn::Notification& notification);

    // Table.
    int NumberOfRows(UI::TableView&, int section) override;
    std::shared_ptr<UI::TableViewCell> CellForRow(UI::TableView& table, UI::IndexPath path) override;
    double HeightForRow(UI::TableView&, UI::IndexPath path) override;
    void setupProfileInfoCell(KAPPA_ProfileBaseInfoCell& cell);
    virtual void setupProfileGamesCell(KAPPA_ProfileGamesCell& cell);

    // Cells and popups.
    void switchLayout() override;
    void editPressed() override;
    void editSetting() { editPressed(); }
    void logout() override;
    void showAbout() override { ShowDocument("license"); }
    void showPrivacyPolicy() override { ShowDocument("privacy"); }
    void showTermsOfUse() override { ShowDocument("tos"); }
    void bannerSelected() override;
    void showLaunchErrorPopup(int32_t productId, int32_t sellId) override;
    void buyAction(int32_t productId, int32_t sellId) override;
    bool errorPopupClickedButtonAtIndex(int32_t index) override;
    void resultsLoadingCancelled() override;
    ISocialCore& ProfileCore() override { return mCore; }
    KAPPA_DataManager& ProfileBroker() override { return mBroker; }

    // Documents and layout.
    void displayHTMLModalView(const std::string& html);
    void placeWebViewController();
    void resetFrames();
    void backTouchDown();
    void backTouchUp();
    void backPressed();

    // The broker's profile of the user shown.
    void setMCurrentUser(std::shared_ptr<SocialUser> user);

    std::shared_ptr<UI::TableView> mMainTableView;
    std::shared_ptr<UI::Label> mPageTitle;
    std::shared_ptr<UI::View> mBackView;
    // Kept inverted: false shows the own profile's expanded row and the friend profile's compact one.
    bool mUseExpandedInfo = false;
    std::shared_ptr<KAPPA_MyProfile> mCurrentUser;
    std::optional<std::vector<std::shared_ptr<GameInfo>>> mGames;
    std::unique_ptr<HTMLDocumentViewController> webViewController;
    bool canCancelReload = true;
    int32_t gameSellId = 0, gameProdId = 0;
    std::shared_ptr<Banner> mProfileBanner;
    UI::Rect mWebViewOriginalRect;
    std::shared_ptr<UI::View> mBackBtnNotPressed, mBackBtnPressed;

protected:
    using Handler = void (KAPPA_ProfileViewController::*)(const Fdn::Notification&);
    // Observes the broker's notification of that index (once).
    void Observe(int32_t notification, Handler handler);
    void StopObserving(int32_t notification);
    void ShowLoading(int32_t text);
    void CloseLoading();
    void ShowTable(bool shown);
    void ReloadTable();
    // The profile shown is the signed-in user's.
    bool IsOwnProfile();
    int32_t UIMode() { return mRoot ? mRoot->getKAPPAUIMode() : 0; }
    bool IsLandscapeLayout();
    std::string Text(int32_t number) { return KappaViewController::Text(number); }
    std::string TextWithName(int32_t number, const OptText& name);
    // A reused or new cell of the row, with its path and delegate.
    template <class T, class Delegate>
    std::shared_ptr<T> Dequeue(UI::TableView& table, UI::IndexPath path, Delegate* delegate);
    std::shared_ptr<UI::TableViewCell> GamesCell(UI::TableView& table, UI::IndexPath path);
    std::shared_ptr<UI::TableViewCell> BannerCell(UI::TableView& table, UI::IndexPath path);
    double GamesRowHeight() const;
    // The user's real name, gender, e-mail and mobile as the row's next detail lines.
    void ActivateDetails(KAPPA_ProfileBaseInfoCell& cell, const KAPPA_MyProfile& user);

    ISocialCore& mCore;
    KAPPA_DataManager& mBroker;
    KAPPA_PopupMessageManager* mpPopups;
    IKappaScreenRoot* mRoot;

private:
    void ShowDocument(const char* name);
    void CloseDocument();
    bool OpenLink(const std::string& link);
};

// Another user's profile: his details and games, a banner, and from the expanded row the removal
// of a friend and the block and report of any user.
class KAPPA_ProfileFriendViewController final : public KAPPA_ProfileViewController,
                                                public KAPPA_ProfileFriendInfoExpandedDelegate {
public:
    enum PopupType : int32_t { kRemoving = 0, kBlocked = 1, kReported = 2, kLaunchError = 3 };

    using KAPPA_ProfileViewController::KAPPA_ProfileViewController;
    const char* ClassName() const override { return "KAPPA_ProfileFriendViewController"; }

    std::string getNavTitle() override;
    void specificOpening() override;
    void specificClosing() override;
    void removeDataManagerObservers() override;
    void resultsLoadingCancelled() override;
    void switchLayout() override { KAPPA_ProfileViewController::switchLayout(); }
    void setupProfileGamesCell(KAPPA_ProfileGamesCell& cell) override;
    void loadFriendsgames();

    int NumberOfRows(UI::TableView&, int section) override;
    std::shared_ptr<UI::TableViewCell> CellForRow(UI::TableView& table, UI::IndexPath path) override;
    double HeightForRow(UI::TableView&, UI::IndexPath path) override;
    void setupProfileFriendInfoCell(KAPPA_ProfileFriendInfoCell& cell);

    // The expanded row's links.
    void reportFriendWithMessage(const std::string& message) override;
    void blockFriend() override;
    void removeFriend() override;
    void confirmRemoveFriend();
    KappaPopupPlace popupPlace() override;
    void handleUserReported(const Fdn::Notification& notification);
    void handleUserBlocked(const Fdn::Notification& notification);
    void handleFriendDeleted(const Fdn::Notification& notification);
    std::string unsentReport() override;
    bool changePending() override;

    void showLaunchErrorPopup(int32_t productId, int32_t sellId) override;
    bool errorPopupClickedButtonAtIndex(int32_t index) override;
    bool errorPopupClickedButtonAtIndex(int32_t index, KAPPA_PopupErrorMessageViewController& popup) override;

    int32_t mPopupType = kRemoving;

private:
    bool IsFriend() const { return mCurrentUser && mCurrentUser->is_friend == 2; }
    // A report or block goes out under its progress popup, one at a time.
    bool SendAction(int32_t progressText, int32_t dm, Handler handler);
    // The answer of a report or block: a success says what was done, else the generic error.
    bool ActionAnswered(const Fdn::Notification& notification, int32_t dm, const char* key, int32_t popupType);
    void StopWaitingForActions();
    void ForgetUnsentReport();
    // A popup without the error mark saying what was done.
    void ShowDone(int32_t title, const std::string& message);
    // A change that did not succeed: pending (its outcome not known: the person is told, and
    // the user is read again once the popup closes), never sent, or refused.
    void ChangeNotMade(const Fdn::Value& userInfo, int32_t notKnownText, bool report);

    bool mActionInProgress = false;
    // The report's or block's answer awaited (its notification), while one is in progress.
    int32_t mActionDm = 0;
    // A removal waits on its answer.
    bool mRemoving = false;
    // The text of a report the server has not taken, and whom it was about: the next report box
    // for him opens with it.
    std::string mUnsentReport;
    OptText mUnsentReportUser;
    KappaOnPopupClosed mOutcomeClosed{mpPopups};
};

}  // namespace QZ::Social
