#pragma once
// Rows of the friends screen, some of which the news feed shares: a friend, a friend's action row,
// a group header, the empty-list row, a search result with its add or invite button, a friend
// request, and the two-button rows answering a friend request or a challenge.

#include <cstdint>
#include <memory>
#include <string>

#include "social/data/KAPPA_SocialUserSearchResult.h"
#include "social/data/KappaWidgets.h"

namespace QZ::Social {

// The action-feed row's buttons, each with the row.
class KAPPA_FRAFeedDelegate {
public:
    virtual ~KAPPA_FRAFeedDelegate() = default;
    virtual void feedClosed(const UI::IndexPath&) {}
    virtual void profilePressed(const UI::IndexPath&) {}
    virtual void dismissPressed(const UI::IndexPath&) {}
    virtual void challengePressed(const UI::IndexPath&) {}
};

class KAPPA_FriendsBlankCellDelegate {
public:
    virtual ~KAPPA_FriendsBlankCellDelegate() = default;
    virtual void friendsBlankGoPressed() {}
};

class KAPPA_FriendReqAcceptDelegate {
public:
    virtual ~KAPPA_FriendReqAcceptDelegate() = default;
    virtual void acceptFriend(const UI::IndexPath&) {}
    virtual void rejectFriend(const UI::IndexPath&) {}
    virtual void profileFriendPressed(const UI::IndexPath&) {}
};

class KAPPA_FriendChallengeAcceptDelegate {
public:
    virtual ~KAPPA_FriendChallengeAcceptDelegate() = default;
    virtual void launchFriendChallenge(const UI::IndexPath&) {}
    virtual void ignoreFriendChallenge(const UI::IndexPath&) {}
};

// "Arial" 12 for a button's title, or the small size when the text, measured in the title's
// current font within the button's size widened by 20, is wider than the limit.
void FitButtonTitleFont(SocialContext& context, UI::Button& button, const std::string& text, double limit,
                        double smallSize);

// What a search result row tells its screen, with the row and the result.
class KAPPA_FriendAddInviteDelegate {
public:
    virtual ~KAPPA_FriendAddInviteDelegate() = default;
    virtual void addFriend(const UI::IndexPath&, const std::shared_ptr<KAPPA_SocialUserSearchResult>&) {}
    virtual void inviteFriend(const UI::IndexPath&, const std::shared_ptr<KAPPA_SocialUserSearchResult>&) {}
};

// A user with challenge, dismiss and profile buttons.
class KAPPA_FRAFeedCell : public KAPPA_TableViewCell {
public:
    static constexpr const char* kClassName = "KAPPA_FRAFeedCell";
    static constexpr const char* kNibName = "KAPPA_FRAFeedCell";
    explicit KAPPA_FRAFeedCell(SocialContext& context, std::string reuseIdentifier = "");
    const char* ClassName() const override { return kClassName; }
    void initialize() override;
    // The name keeps at most its nib width; the message and decoration keep the nib's gap to it.
    void setUserName(const std::string& name);
    void setMessage(const std::string& message);
    void setChallengeText(const std::string& text);
    void setDismissText(const std::string& text);
    void setProfileText(const std::string& text);
    // Shows the challenge button, the profile button 10 points to its right.
    void setMIsAppUser(int32_t isAppUser);
    // NO: the profile button takes the challenge button's place.
    void setMIsChallengeable(bool challengeable);
    void feedCloseAction();
    void profileAction();
    void dismissAction();
    void challengeAction();

    KAPPA_FRAFeedDelegate* mCellDelegate = nullptr;  // not owned
    std::shared_ptr<UI::Label> mUserNameLblView, mMessageLblView, mDecorationLblView;
    std::shared_ptr<UI::Button> mCloseBtnView, mChallengeBtnView, mDismissBtnView, mProfileBtnView;
    int32_t mIsAppUser = 0;
    bool mIsChallengeable = false;
    double userNameOriginalWidth = 0;

private:
    void SetButtonText(const std::shared_ptr<UI::Button>& button, const std::string& text, double margin);
    bool mbOnce = false;
};

// A friend's action row: the dismiss button removes the friend.
class KAPPA_FriendActionCell final : public KAPPA_FRAFeedCell {
public:
    static constexpr const char* kClassName = "KAPPA_FriendActionCell";
    static constexpr const char* kNibName = "KAPPA_FriendActionCell";
    static constexpr const char* getIBIdentifier() { return "CellFriendAction"; }
    explicit KAPPA_FriendActionCell(SocialContext& context) : KAPPA_FRAFeedCell(context, getIBIdentifier()) {}
    const char* ClassName() const override { return kClassName; }
    void initialize() override;
};

// A friend as a user row: the last-login line and the default avatar until the screen sets them.
class KAPPA_FriendCell final : public KAPPA_CommonUserCell {
public:
    static constexpr const char* kClassName = "KAPPA_FriendCell";
    static constexpr const char* kNibName = "KAPPA_FriendCell";
    static constexpr const char* getIBIdentifier() { return "CellFriend"; }
    explicit KAPPA_FriendCell(SocialContext& context) : KAPPA_CommonUserCell(context, getIBIdentifier()) {}
    const char* ClassName() const override { return kClassName; }
    void initialize() override;
    void viewWillAppear(bool animated) override;

private:
    void Reset();
};

// A group's header: title, a counter or a network icon, and an arrow turned when collapsed.
class KAPPA_FriendSectionHeaderCell final : public KAPPA_TableViewCell {
public:
    static constexpr const char* kClassName = "KAPPA_FriendSectionHeaderCell";
    static constexpr const char* kNibName = "KAPPA_FriendSectionHeaderCell";
    static constexpr const char* getIBIdentifier() { return "CellFriendHeader"; }
    explicit KAPPA_FriendSectionHeaderCell(SocialContext& context);
    const char* ClassName() const override { return kClassName; }
    void setTitle(const std::string& title);
    void setCounterValue(int32_t value);
    // 0 contacts, 1 the platform, 2 Facebook, 3 Gmail, 4 Twitter; another keeps the image.
    void setIconImg(int32_t network);
    void setIsCollapsed(bool collapsed);

    std::shared_ptr<UI::Label> mTitleLblView;
    std::shared_ptr<UI::ImageView> mIconImgView, mArrowImgView;
    std::shared_ptr<KAPPA_CounterView> mCounterView;
};

// A search result with its add, invite or pending button.
class KAPPA_FriendAddInviteCell final : public KAPPA_TableViewCell, public KAPPA_SocialUserSearchResultDelegate {
public:
    static constexpr const char* kClassName = "KAPPA_FriendAddInviteCell";
    static constexpr const char* kNibName = "KAPPA_FriendAddInviteCell";
    static constexpr const char* getIBIdentifier() { return "CellAddInviteFriend"; }
    explicit KAPPA_FriendAddInviteCell(SocialContext& context);
    // Stops being its result's picture delegate and cancels its picture loads.
    ~KAPPA_FriendAddInviteCell() override;
    const char* ClassName() const override { return kClassName; }
    void initialize() override;
    void setCellUser(std::shared_ptr<KAPPA_SocialUserSearchResult> user);
    // The result's friend status: 0 add, 1 invite, 2 pending, 3 already a friend.
    void setType(int32_t type);
    void setName(const std::string& name);
    void setMessage(const std::string& message);
    // The current icon stays until the picture arrives.
    void setIconUrl(const std::string& url);
    void iconUrlDoneLoading(const Fdn::Dictionary& answer);
    void userDidChangePicture(KAPPA_SocialUserSearchResult& user) override;
    void addInviteBtnPressed();

    KAPPA_FriendAddInviteDelegate* mCellDelegate = nullptr;  // not owned
    std::shared_ptr<UI::ImageView> mIconImgView;
    std::shared_ptr<UI::Label> mUserNameLblView, mMessageLblView;
    std::shared_ptr<UI::Button> mAddInviteBtnView, mPendingBtnView;
    int32_t mType = 0;
    std::shared_ptr<KAPPA_SocialUserSearchResult> cellUser;

private:
    void ShowPicture(const std::shared_ptr<const UI::Image>& picture);
    bool mbAskedForPicture = false;
};

// The row of an empty list, with a go button.
class KAPPA_FriendsBlankCell final : public KAPPA_TableViewCell {
public:
    static constexpr const char* kClassName = "KAPPA_FriendsBlankCell";
    static constexpr const char* kNibName = "KAPPA_FriendsBlankCell";
    static constexpr const char* getIBIdentifier() { return "CellFriendsBlank"; }
    explicit KAPPA_FriendsBlankCell(SocialContext& context);
    const char* ClassName() const override { return kClassName; }
    void initialize() override {}
    void goPressed();
    // The labels then end 10 points before the row's right edge.
    void hideGoButton();

    KAPPA_FriendsBlankCellDelegate* mCellDelegate = nullptr;  // not owned
    std::shared_ptr<UI::Button> mGoBtnView;
    std::shared_ptr<UI::Label> mNameLblView, mNameLongLblView, mDescriptionLblView;
    std::shared_ptr<UI::ImageView> mImageView;
};

// A friend request as a user row.
class KAPPA_FriendRequestCell final : public KAPPA_CommonUserCell {
public:
    static constexpr const char* kClassName = "KAPPA_FriendRequestCell";
    static constexpr const char* kNibName = "KAPPA_FriendRequestCell";
    static constexpr const char* getIBIdentifier() { return "CellFriendRequest"; }
    explicit KAPPA_FriendRequestCell(SocialContext& context) : KAPPA_CommonUserCell(context, getIBIdentifier()) {}
    const char* ClassName() const override { return kClassName; }
};

class KAPPA_FriendReqAcceptCell final : public KAPPA_TwoBtnUserDescriptionCell {
public:
    static constexpr const char* kClassName = "KAPPA_FriendReqAcceptCell";
    static constexpr const char* kNibName = "KAPPA_FriendReqAcceptCell";
    static constexpr const char* getIBIdentifier() { return "CellFriendReqAcceptCell"; }
    explicit KAPPA_FriendReqAcceptCell(SocialContext& context);
    const char* ClassName() const override { return kClassName; }
    void initialize() override;
    void viewWillAppear(bool animated) override;
    void firstBtnPressed() override;
    void secondBtnPressed() override;
    void profilePressed();

    KAPPA_FriendReqAcceptDelegate* mCellDelegate = nullptr;  // not owned
    std::shared_ptr<UI::Button> mProfileButton;

private:
    void SetTitles();
};

class KAPPA_FriendChallengeAcceptCell final : public KAPPA_TwoBtnUserDescriptionCell {
public:
    static constexpr const char* kClassName = "KAPPA_FriendChallengeAcceptCell";
    static constexpr const char* kNibName = "KAPPA_FriendChallengeAcceptCell";
    static constexpr const char* getIBIdentifier() { return "CellFriendChallengeCell"; }
    explicit KAPPA_FriendChallengeAcceptCell(SocialContext& context)
        : KAPPA_TwoBtnUserDescriptionCell(context, getIBIdentifier()) {}
    const char* ClassName() const override { return kClassName; }
    void initialize() override;
    void viewWillAppear(bool animated) override;
    // YES: the first button offers the game ("get it") instead of accepting.
    void showGetIt(bool getIt);
    void firstBtnPressed() override;
    void secondBtnPressed() override;

    KAPPA_FriendChallengeAcceptDelegate* mCellDelegate = nullptr;  // not owned
};

}  // namespace QZ::Social
