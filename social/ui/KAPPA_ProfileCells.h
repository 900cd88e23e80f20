#pragma once
// The rows of the own and friend profile screens: the info rows (avatar, name and up to five
// detail lines; the own row with sign-out and edit, the expanded friend rows with remove, block
// and report links that open the confirmation popups), the games row with its tiles of owned
// games and the terms row with the three document links.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "social/core/GameInfo.h"
#include "social/core/ISocialCore.h"
#include "social/data/KAPPA_DataManager.h"
#include "social/data/KAPPA_MyProfile.h"
#include "social/data/KappaWidgets.h"
#include "social/ui/KAPPA_UserPopups.h"
#include "social/ui/KappaScreenRoot.h"

namespace QZ::Social {

class KAPPA_ProfileBaseInfoDelegate {
public:
    virtual ~KAPPA_ProfileBaseInfoDelegate() = default;
    virtual void switchLayout() {}
};

class KAPPA_ProfileInfoDelegate : public KAPPA_ProfileBaseInfoDelegate {
public:
    virtual void logout() {}
    virtual void editPressed() {}
};

// Where a cell's popups go: the screen's view, over the root's mode and navigation-bar overlay.
struct KappaPopupPlace {
    std::shared_ptr<UI::View> parent;
    IKappaScreenRoot* root = nullptr;
    std::shared_ptr<UI::View> navBarOverlay;
};

class KAPPA_ProfileFriendInfoExpandedDelegate : public KAPPA_ProfileBaseInfoDelegate {
public:
    virtual void reportFriendWithMessage(const std::string&) {}
    virtual void blockFriend() {}
    virtual void removeFriend() {}
    virtual KappaPopupPlace popupPlace() { return {}; }
    // The text of a report on this user that has not reached the server, for the next report box.
    virtual std::string unsentReport() { return {}; }
    // A change of this user's whose outcome is not known: none is offered until a read succeeded.
    virtual bool changePending() { return false; }
};

class KAPPA_ProfileTermsAndPolicyDelegate {
public:
    virtual ~KAPPA_ProfileTermsAndPolicyDelegate() = default;
    virtual void showAbout() {}
    virtual void showPrivacyPolicy() {}
    virtual void showTermsOfUse() {}
};

// The profile screen as its game tiles see it: the two answers of a tile and the services a tile
// acts through (neither owned).
class KAPPA_GameViewDelegate {
public:
    virtual ~KAPPA_GameViewDelegate() = default;
    virtual void showLaunchErrorPopup(int32_t productId, int32_t sellId) = 0;
    virtual void buyAction(int32_t productId, int32_t sellId) = 0;
    virtual ISocialCore& ProfileCore() = 0;
    virtual KAPPA_DataManager& ProfileBroker() = 0;
};

// One detail line: a category label fitted to its text, then the value, which wraps and grows.
class KAPPA_ProfileInfoEntryView : public UI::View, public KappaNibBindings {
public:
    static constexpr const char* kClassName = "KAPPA_ProfileInfoEntryView";
    static constexpr const char* kNibName = "KAPPA_ProfileInfoEntryView";
    explicit KAPPA_ProfileInfoEntryView(SocialContext& context);
    const char* ClassName() const override { return kClassName; }
    static std::shared_ptr<KAPPA_ProfileInfoEntryView> entryViewFromNib(SocialContext& context);

    void initializeOriginalRects();
    // The first two arguments are not used.
    void setEntry(int32_t entry, int32_t privacy, const std::string& category, const std::string& data);
    void setMaxNumberOfLines(int32_t lines);
    void clearEntry();

    std::shared_ptr<UI::Label> mCategoryLbl;
    std::shared_ptr<KAPPA_AutoSizeLabel> mDataLbl;
    UI::Rect mOriginalInfoEntryViewRect, mOriginalCategoryRect, mOriginalDataRect;
    bool mRectsInitialized = false;

private:
    SocialContext& mContext;
};

// The avatar and name of every info row.
class KAPPA_ProfileBaseInfoCell : public KAPPA_TableViewCell {
public:
    static constexpr const char* kDefaultAvatar = "default_avatar.png";
    static constexpr int32_t kMaxEntries = 5;
    // Cancels its picture requests.
    ~KAPPA_ProfileBaseInfoCell() override;
    // Detail-line categories.
    static std::optional<int32_t> getCatString(int32_t category);
    // The nib classes of the info rows beside the shared ones.
    static void RegisterNibClasses(SocialContext& context, UI::ViewRegistry& registry);

    void initialize() override;
    void setUserName(const std::string& name);
    void setAvatarImg(const std::optional<std::string>& url);
    void iconUrlDoneLoading(const Fdn::Dictionary& answer);
    void switchLayoutPressed();

    int32_t getMaxEntries() const { return kMaxEntries; }
    // Adds a detail line; false when all are used or the text is blank.
    bool activateEntry(int32_t category, const std::string& data);
    // Empties and hides every detail line.
    void clearEntry();

    std::shared_ptr<UI::ImageView> mAvatarImg;
    std::shared_ptr<UI::Label> mUserNameLbl;
    std::string mPreviousAvatarUrl;
    std::shared_ptr<KAPPA_ProfileInfoEntryView> mFirstEntry, mSecondEntry, mThirdEntry, mFourthEntry, mFifthEntry;
    std::vector<std::shared_ptr<KAPPA_ProfileInfoEntryView>> mEntries;
    int32_t mNumEntries = 0;
    KAPPA_ProfileBaseInfoDelegate* mProfileDelegate = nullptr;  // not owned

protected:
    KAPPA_ProfileBaseInfoCell(SocialContext& context, std::string reuseIdentifier);
    std::string Text(int32_t number);

private:
    void ShowAvatar(std::shared_ptr<UI::Image> image, const std::string& name);
    bool mbAskedForPicture = false;
};

// The signed-in user's row: sign-out link and edit button.
class KAPPA_ProfileInfoCell : public KAPPA_ProfileBaseInfoCell {
public:
    static constexpr const char* kClassName = "KAPPA_ProfileInfoCell";
    static constexpr const char* kNibName = "KAPPA_ProfileInfoCell";
    static constexpr const char* getIBIdentifier() { return "CellProfileInfo"; }
    explicit KAPPA_ProfileInfoCell(SocialContext& context) : KAPPA_ProfileInfoCell(context, getIBIdentifier()) {}
    const char* ClassName() const override { return kClassName; }

    void initialize() override;
    void viewWillAppear(bool animated) override;
    void setMDelegate(KAPPA_ProfileInfoDelegate* delegate) {
        mInfoDelegate = delegate;
        mProfileDelegate = delegate;
    }
    void editPressed();
    void logoutPressed();

    std::shared_ptr<UnderlinedLabel> mLogoutBtn;
    std::shared_ptr<UI::Button> mEditButton;
    KAPPA_ProfileInfoDelegate* mInfoDelegate = nullptr;  // not owned

protected:
    KAPPA_ProfileInfoCell(SocialContext& context, std::string reuseIdentifier);
};

class KAPPA_ProfileInfoExpandedCell final : public KAPPA_ProfileInfoCell {
public:
    static constexpr const char* kClassName = "KAPPA_ProfileInfoExpandedCell";
    static constexpr const char* kNibName = "KAPPA_ProfileInfoExpandedCell";
    static constexpr const char* getIBIdentifier() { return "CellProfileInfoExpanded"; }
    explicit KAPPA_ProfileInfoExpandedCell(SocialContext& context) : KAPPA_ProfileInfoCell(context, getIBIdentifier()) {}
    const char* ClassName() const override { return kClassName; }
};

// Another user's compact row.
class KAPPA_ProfileFriendInfoCell : public KAPPA_ProfileBaseInfoCell {
public:
    static constexpr const char* kClassName = "KAPPA_ProfileFriendInfoCell";
    static constexpr const char* kNibName = "KAPPA_ProfileFriendInfoCell";
    static constexpr const char* getIBIdentifier() { return "CellProfileFriendInfo"; }
    explicit KAPPA_ProfileFriendInfoCell(SocialContext& context)
        : KAPPA_ProfileFriendInfoCell(context, getIBIdentifier()) {}
    const char* ClassName() const override { return kClassName; }
    void setMDelegate(KAPPA_ProfileFriendInfoExpandedDelegate* delegate) {
        mFriendDelegate = delegate;
        mProfileDelegate = delegate;
    }
    virtual void closePopups() {}

    KAPPA_ProfileFriendInfoExpandedDelegate* mFriendDelegate = nullptr;  // not owned

protected:
    KAPPA_ProfileFriendInfoCell(SocialContext& context, std::string reuseIdentifier)
        : KAPPA_ProfileBaseInfoCell(context, std::move(reuseIdentifier)) {}
};

// What both expanded rows of another user share: the block and report links and their popups,
// which the row owns while they are up.
class KappaProfileActionsCell : public KAPPA_ProfileFriendInfoCell,
                                public KAPPA_PopupReportUserViewControllerDelegate,
                                public KAPPA_PopupBlockUserViewControllerDelegate {
public:
    // Closes its popups.
    ~KappaProfileActionsCell() override;
    void initialize() override;
    void viewWillAppear(bool animated) override;
    void reportPressed();
    void blockPressed();
    void reportUserWithMessage(const std::string& message) override;
    void blockUser() override;
    void closePopups() override;

    std::shared_ptr<UnderlinedLabel> mBlockBtn, mReportBtn;
    std::unique_ptr<KAPPA_PopupBlockUserViewController> popupBlockUserViewController;
    std::unique_ptr<KAPPA_PopupReportUserViewController> popupReportUserViewController;

protected:
    KappaProfileActionsCell(SocialContext& context, std::string reuseIdentifier);
    virtual void SetLinkTexts();
    bool Pending() const;

private:
    // Puts the popup's view in the screen's view, then tells it that it appears and whom it names.
    template <class Popup>
    void Open(std::unique_ptr<Popup>& slot);
};

class KAPPA_ProfileFriendInfoExpandedCell final : public KappaProfileActionsCell {
public:
    static constexpr const char* kClassName = "KAPPA_ProfileFriendInfoExpandedCell";
    static constexpr const char* kNibName = "KAPPA_ProfileFriendInfoExpandedCell";
    static constexpr const char* getIBIdentifier() { return "CellProfileFriendInfoExpanded"; }
    explicit KAPPA_ProfileFriendInfoExpandedCell(SocialContext& context);
    const char* ClassName() const override { return kClassName; }
    void removePressed();
    void viewWillDisappear(bool) { closePopups(); }

    std::shared_ptr<UnderlinedLabel> mRemoveBtn;

protected:
    void SetLinkTexts() override;
};

class KAPPA_ProfileNotFriendInfoExpandedCell final : public KappaProfileActionsCell {
public:
    static constexpr const char* kClassName = "KAPPA_ProfileNotFriendInfoExpandedCell";
    static constexpr const char* kNibName = "KAPPA_ProfileNotFriendInfoExpandedCell";
    static constexpr const char* getIBIdentifier() { return "CellProfileNotFriendInfoExpanded"; }
    explicit KAPPA_ProfileNotFriendInfoExpandedCell(SocialContext& context)
        : KappaProfileActionsCell(context, getIBIdentifier()) {}
    const char* ClassName() const override { return kClassName; }
};

// One owned game: its picture and one action button.
class KAPPA_GameView : public UI::View, public KappaNibBindings {
public:
    static constexpr const char* kClassName = "KAPPA_GameView";
    static constexpr const char* kNibName = "KAPPA_GameView";
    static constexpr const char* kMoreGamesImage = "more_games.png";
    enum ActionType : int32_t { kNone = 0, kLaunch = 1, kChallenge = 2, kLaunchNotCurrent = 3, kGetIt = 4, kMoreGames = 5 };
    explicit KAPPA_GameView(SocialContext& context);
    // Cancels its picture requests.
    ~KAPPA_GameView() override;
    const char* ClassName() const override { return kClassName; }
    static std::shared_ptr<KAPPA_GameView> gameViewFromNib(SocialContext& context);

    void initialize();
    void setGameInfo(std::shared_ptr<GameInfo> game, std::shared_ptr<SocialUser> profileUser);
    void gameBtnAction();
    void iconUrlDoneLoading(const Fdn::Dictionary& answer);

    KAPPA_GameViewDelegate* delegate = nullptr;  // not owned
    std::shared_ptr<UI::ImageView> mGameImg;
    std::shared_ptr<UI::Button> mGameBtn;
    std::shared_ptr<GameInfo> mGameInfo;
    std::shared_ptr<SocialUser> mProfileUser;
    int32_t mGameActionType = kNone;

private:
    bool IsPlaceholder() const;
    SocialContext& mContext;
    bool mbAskedForPicture = false;
};

class KAPPA_ProfileGamesCell final : public KAPPA_TableViewCell {
public:
    static constexpr const char* kClassName = "KAPPA_ProfileGamesCell";
    static constexpr const char* kNibName = "KAPPA_ProfileGamesCell";
    static constexpr const char* getIBIdentifier() { return "CellProfileGames"; }
    static constexpr int32_t kTilesPerRow = 4;
    explicit KAPPA_ProfileGamesCell(SocialContext& context);
    const char* ClassName() const override { return kClassName; }

    // The row's height for that many tiles.
    static double getNewHeight(int32_t tiles);
    void initialize() override;
    void viewWillAppear(bool animated) override;
    void setTitle(const std::string& title);
    void setDelegate(KAPPA_GameViewDelegate* games) { delegate = games; }
    void removeGames();
    void addGame(const std::shared_ptr<GameInfo>& game, const std::shared_ptr<SocialUser>& profileUser);
    void stopAnimation();
    std::vector<KAPPA_GameView*> Tiles() const;

    KAPPA_GameViewDelegate* delegate = nullptr;  // not owned
    std::shared_ptr<UI::Label> mTitleLbl;
    std::shared_ptr<KAPPA_CounterView> mCounter;
    std::shared_ptr<UI::ActivityIndicatorView> mActivityIndicatorView;
    int32_t mNumGames = 0;
    int32_t mNumGameEntries = 0;

private:
    void ResetCounts();
};

class KAPPA_ProfileTermsAndPolicyCell final : public KAPPA_TableViewCell {
public:
    static constexpr const char* kClassName = "KAPPA_ProfileTermsAndPolicyCell";
    static constexpr const char* kNibName = "KAPPA_ProfileTermsAndPolicyCell";
    static constexpr const char* getIBIdentifier() { return "CellProfileTermsAndPolicy"; }
    explicit KAPPA_ProfileTermsAndPolicyCell(SocialContext& context);
    const char* ClassName() const override { return kClassName; }
    void initialize() override;
    void viewWillAppear(bool animated) override;
    void setMDelegate(KAPPA_ProfileTermsAndPolicyDelegate* terms) { mTermsDelegate = terms; }
    void aboutAction();
    void privacyPolicyAction();
    void termsOfUseAction();

    std::shared_ptr<UnderlinedLabel> mTermsBtn, mPrivacyBtn, mAboutBtn;
    KAPPA_ProfileTermsAndPolicyDelegate* mTermsDelegate = nullptr;  // not owned

private:
    void SetLinks();
};

}  // namespace QZ::Social
