// The friends screen's rows over the bundle's nibs: the action row's layout, the group header,
// the search result row's states and picture delegate, the friend row.
#include "social/data/KAPPA_StringManager.h"
#include "social/ui/KAPPA_FriendCells.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/uikit/Renderer.h"
#include "tests/social/support/KappaUiServices.h"

namespace {

using namespace QZ::Social;
namespace UI = QZ::Platform::UI;

// Each test builds one cell straight from its nib, calls the setters the friends screen would call
// and reads the outlets back, with no table in between. Expected texts are looked up by number in
// the string manager of the same services the cell was made with, so they follow the loaded
// strings. Button presses end in Delegate, which turns each call into a short string, so comparing
// one vector checks the kind, the order and the absence of extra calls. The header is also drawn
// into a window, because its arrow is judged by pixels.
struct FriendCellsFixture : QZTest::KappaUiServices {
    std::string Text(int32_t number) { return social.sharedStringManager()->getStringWithKey(number); }
    template <class T>
    std::shared_ptr<T> Make() {
        // A gtest ASSERT cannot be used in a function that returns a value, so a failed load is
        // only recorded here and null is returned. Callers must check the pointer themselves
        // before using it.
        auto cell = KAPPA_TableViewCell::createCell<T>(social);
        EXPECT_TRUE(cell) << T::kNibName;
        return cell;
    }
};

// One recorder stands in for both delegate interfaces, so the action row and the search row can
// share it. Only the row of the index path is kept: {1, 2} is noted as 2, and the section is
// dropped.
struct Delegate final : KAPPA_FRAFeedDelegate, KAPPA_FriendAddInviteDelegate {
    void feedClosed(const UI::IndexPath& p) override { Note("closed", p); }
    void profilePressed(const UI::IndexPath& p) override { Note("profile", p); }
    void dismissPressed(const UI::IndexPath& p) override { Note("dismiss", p); }
    void challengePressed(const UI::IndexPath& p) override { Note("challenge", p); }
    void addFriend(const UI::IndexPath& p, const std::shared_ptr<KAPPA_SocialUserSearchResult>& r) override {
        Note("add " + r->mDisplayName.value_or(""), p);
    }
    void inviteFriend(const UI::IndexPath& p, const std::shared_ptr<KAPPA_SocialUserSearchResult>& r) override {
        Note("invite " + r->mDisplayName.value_or(""), p);
    }
    void Note(const std::string& what, const UI::IndexPath& p) { calls.push_back(what + " " + std::to_string(p.row)); }
    std::vector<std::string> calls;
};

TEST(FriendCells, ActionRowLayoutAndButtons) {
    FriendCellsFixture f;
    auto row = f.Make<KAPPA_FriendActionCell>();
    // The outlets are checked before use, so a nib that lost one ends the test here instead of
    // crashing on a null pointer further down.
    ASSERT_TRUE(row && row->mUserNameLblView && row->mMessageLblView && row->mDecorationLblView &&
                row->mChallengeBtnView && row->mDismissBtnView && row->mProfileBtnView && row->mCloseBtnView);
    EXPECT_EQ(row->ReuseIdentifier(), "CellFriendAction");
    EXPECT_EQ(row->mDismissBtnView->TitleForState(UI::ControlState::kNormal), f.Text(224));
    EXPECT_EQ(row->mChallengeBtnView->TitleForState(UI::ControlState::kNormal), f.Text(39));

    // A long name keeps the nib width and never pushes the message right; a short one pulls it
    // left, keeping the nib's gap.
    const UI::Rect name = row->mUserNameLblView->Frame(), message = row->mMessageLblView->Frame();
    const UI::Rect decoration = row->mDecorationLblView->Frame();
    // The gap has to be measured before the first setUserName, because that call may move the
    // frames it is taken from.
    const double gap = message.origin.x - name.MaxX();
    row->setUserName(std::string(60, 'W'));
    EXPECT_EQ(row->mUserNameLblView->Frame().size.width, row->userNameOriginalWidth);
    EXPECT_EQ(row->mMessageLblView->Frame().origin.x, message.origin.x);
    row->setUserName("Al");
    const UI::Rect shortName = row->mUserNameLblView->Frame();
    EXPECT_LT(shortName.size.width, 30);
    // The new position is cut to a whole point: a name ending at 21.4 with a gap of 6 would put
    // the message at 27, not 27.4.
    EXPECT_EQ(row->mMessageLblView->Frame().origin.x, std::trunc(shortName.MaxX() + gap));
    // The right edge stays put, so the message grows by exactly as much as its left edge moved.
    EXPECT_EQ(row->mMessageLblView->Frame().MaxX(), message.MaxX());
    // The decoration shifts by the same distance as the message, the cut to a whole point
    // included.
    EXPECT_EQ(row->mDecorationLblView->Frame().origin.x - decoration.origin.x,
              row->mMessageLblView->Frame().origin.x - message.origin.x);

    // An app user's row keeps the challenge button with the profile 10 points right of it; a game
    // that cannot be challenged gives the profile button its place.
    row->setMIsAppUser(2);
    EXPECT_FALSE(row->mChallengeBtnView->IsHidden());
    EXPECT_EQ(row->mProfileBtnView->Frame().origin.x, row->mChallengeBtnView->Frame().MaxX() + 10);
    row->setMIsChallengeable(false);
    EXPECT_TRUE(row->mChallengeBtnView->IsHidden());
    // The hidden challenge button keeps its frame, which is why its origin can still serve as the
    // expected place.
    EXPECT_EQ(row->mProfileBtnView->Frame().origin, row->mChallengeBtnView->Frame().origin);

    // A text too wide for its button takes the 10-point font.
    row->setDismissText("Removefriendforever");
    EXPECT_EQ(row->mDismissBtnView->TitleLabel().GetFont(), UI::Font::WithName("Arial", 10));
    // A short text after the long one must bring the 12-point font back; a cell that only ever
    // shrank its font would fail here.
    row->setDismissText("OK");
    EXPECT_EQ(row->mDismissBtnView->TitleLabel().GetFont(), UI::Font::WithName("Arial", 12));

    Delegate delegate;
    row->mCellDelegate = &delegate;
    // The row hands this path to its delegate with each press, hence the 4 in all four expected
    // entries.
    row->mIndexPath = {0, 4};
    row->feedCloseAction();
    row->profileAction();
    row->dismissAction();
    row->challengeAction();
    EXPECT_EQ(delegate.calls, (std::vector<std::string>{"closed 4", "profile 4", "dismiss 4", "challenge 4"}));
}

TEST(FriendCells, HeaderAndFriendRows) {
    FriendCellsFixture f;
    auto header = f.Make<KAPPA_FriendSectionHeaderCell>();
    ASSERT_TRUE(header && header->mTitleLblView && header->mIconImgView && header->mArrowImgView &&
                header->mCounterView);
    // Counter and icon exclude each other: setting a count hides the icon, and setting a known
    // icon afterwards hides the counter.
    header->setCounterValue(5);
    EXPECT_FALSE(header->mCounterView->IsHidden());
    EXPECT_EQ(header->mCounterView->mCounterLbl->Text(), "5");
    EXPECT_TRUE(header->mIconImgView->IsHidden());
    header->setIconImg(2);
    EXPECT_TRUE(header->mCounterView->IsHidden());
    EXPECT_FALSE(header->mIconImgView->IsHidden());
    EXPECT_EQ(header->mIconImgView->ImageName(), "icon_mini_facebook.png");
    header->setIconImg(9);  // unknown: the image stays
    EXPECT_EQ(header->mIconImgView->ImageName(), "icon_mini_facebook.png");
    // The fold arrow turns, and the turn shows: its picture is not the same turned.
    auto window = std::make_shared<UI::Window>(UI::Rect::Make(0, 0, 320, 32));
    window->AddSubview(header);
    // Draws the whole window afresh and returns the 14 by 14 pixels around the arrow's centre,
    // from 7 before it up to 6 after it. The centre is used directly as a window position, so the
    // header must stay at the window's origin.
    const auto arrow = [&] {
        UI::Renderer drawn(f.application.Text());
        EXPECT_TRUE(drawn.Render(*window));
        const UI::Point centre = header->mArrowImgView->Center();
        std::vector<std::vector<uint8_t>> pixels;
        for (int y = int(centre.y) - 7; y < int(centre.y) + 7; ++y)
            for (int x = int(centre.x) - 7; x < int(centre.x) + 7; ++x) pixels.push_back(drawn.PixelAt(x, y));
        return pixels;
    };
    // Taken while the group is still open, as the picture both later states are compared with.
    const auto open = arrow();
    header->setIsCollapsed(true);
    // In a rotation matrix b is the sine of the angle, so -1 means a quarter turn. The tolerance
    // absorbs floating-point rounding.
    EXPECT_NEAR(header->mArrowImgView->Transform().b, -1, 1e-9);
    // Comparing inside EXPECT_TRUE keeps the pixel lists out of the failure message.
    EXPECT_TRUE(arrow() != open);
    header->setIsCollapsed(false);
    EXPECT_TRUE(header->mArrowImgView->Transform().IsIdentity());
    EXPECT_TRUE(arrow() == open);

    auto friendRow = f.Make<KAPPA_FriendCell>();
    ASSERT_TRUE(friendRow);
    EXPECT_EQ(friendRow->mDescLblView->Text(), f.Text(130));
    // Text and picture are moved away from their defaults first, otherwise the reset below would
    // prove nothing.
    friendRow->setDesc("Last login: today");
    friendRow->mIconImgView->SetImageName("someone.png");
    friendRow->viewWillAppear(false);  // reused: back to the defaults
    EXPECT_EQ(friendRow->mDescLblView->Text(), f.Text(130));
    EXPECT_EQ(friendRow->mIconImgView->ImageName(), "default_avatar_40x40.png");
}

TEST(FriendCells, SearchResultRows) {
    FriendCellsFixture f;
    auto row = f.Make<KAPPA_FriendAddInviteCell>();
    ASSERT_TRUE(row && row->mAddInviteBtnView && row->mPendingBtnView && row->mMessageLblView && row->mIconImgView);
    EXPECT_FALSE(row->mIsSelectable);
    // At most one of the three flags is true, since a row shows either a button to press, the
    // pending button or a plain message.
    struct Case {
        int32_t type;
        bool add, pending, message;
        int32_t title;  // of the shown button, or the message
    };
    // One row runs through all the cases, so each type must also undo what the previous one
    // showed. Type 7 is unknown and hides all three; the text check then falls to the hidden
    // message label, which must hold text 27 just as after type 3.
    for (const Case& c : {Case{0, true, false, false, 17}, Case{1, true, false, false, 124},
                          Case{2, false, true, false, 358}, Case{3, false, false, true, 27},
                          Case{7, false, false, false, 27}}) {
        SCOPED_TRACE(c.type);
        row->setType(c.type);
        EXPECT_EQ(!row->mAddInviteBtnView->IsHidden(), c.add);
        EXPECT_EQ(!row->mPendingBtnView->IsHidden(), c.pending);
        EXPECT_EQ(!row->mMessageLblView->IsHidden(), c.message);
        const std::string shown = c.add       ? row->mAddInviteBtnView->TitleForState(UI::ControlState::kNormal)
                                  : c.pending ? row->mPendingBtnView->TitleForState(UI::ControlState::kNormal)
                                              : row->mMessageLblView->Text();
        EXPECT_EQ(shown, f.Text(c.title));
    }

    // The result's status and name; presses by status; a pending result gives no press.
    Delegate delegate;
    row->mCellDelegate = &delegate;
    row->mIndexPath = {1, 2};
    auto first = std::make_shared<KAPPA_SocialUserSearchResult>();
    first->mDisplayName = "Ann";
    first->mFriendStatus = KAPPA_SocialUserSearchResult::kCanInvite;
    row->setCellUser(first);
    EXPECT_EQ(row->mUserNameLblView->Text(), "Ann");
    EXPECT_EQ(first->pictureDelegate(), row.get());
    EXPECT_NE(row->mIconImgView->GetImage(), nullptr);  // the default avatar
    row->addInviteBtnPressed();
    auto second = std::make_shared<KAPPA_SocialUserSearchResult>();
    second->mDisplayName = "Bob";
    second->mFriendStatus = KAPPA_SocialUserSearchResult::kPending;
    // Reused for another result: no longer the first one's picture delegate.
    row->setCellUser(second);
    EXPECT_EQ(first->pictureDelegate(), nullptr);
    EXPECT_EQ(second->pictureDelegate(), row.get());
    // This press comes while Bob is pending and must leave no trace in the delegate's calls.
    row->addInviteBtnPressed();
    // The same result object gets a new status and is set again, so the row has to take the change
    // even though the pointer is unchanged.
    second->mFriendStatus = KAPPA_SocialUserSearchResult::kCanAdd;
    row->setCellUser(second);
    row->addInviteBtnPressed();
    // Three presses give two entries; the missing one is the press made while pending.
    EXPECT_EQ(delegate.calls, (std::vector<std::string>{"invite Ann 2", "add Bob 2"}));

    // A picture arriving for the result becomes the icon; the row going clears the delegate.
    auto picture = f.application.ImageNamed("btn_gmail.png");
    // The picture is given to the result, not to the row, so it can reach the icon only through
    // the picture delegate registered by setCellUser.
    second->setMPicture(picture);
    EXPECT_EQ(row->mIconImgView->GetImage(), picture);
    // The row stands in no table or window, so dropping this pointer destroys it while the result
    // lives on. Without the clean-up the result would keep a dangling delegate.
    row.reset();
    EXPECT_EQ(second->pictureDelegate(), nullptr);
}

}  // namespace
