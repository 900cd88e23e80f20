#pragma once
// Rows of the friends screen that the news feed shares with it: the empty-list row, a friend
// request, and the two-button rows answering a friend request or a challenge.

#include <cstdint>
#include <memory>
#include <string>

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
