#include "social/ui/KAPPA_FriendCells.h"

#include "social/core/SocialContext.h"

namespace QZ::Social {

namespace {

constexpr int32_t kTextAccept = 10;           // "KAPPA_NEWS_ACCEPT_STR"
constexpr int32_t kTextFriendRequest = 99;    // "KAPPA_NEWS_FRIEND_REQUEST_STR"
constexpr int32_t kTextGetIt = 110;           // "KAPPA_NEWS_GET_IT_STR"
constexpr int32_t kTextIgnore = 121;          // "KAPPA_NEWS_IGNORE_STR"
constexpr int32_t kTextProfile = 208;         // "KAPPA_NEWS_PROFILE_STR"
constexpr int32_t kTextReject = 220;          // "KAPPA_NEWS_REJECT_STR"

std::string Text(SocialContext& context, int32_t number) {
    KAPPA_StringManager* texts = context.sharedStringManager();
    return texts ? texts->getStringWithKey(number) : std::string();
}

}  // namespace

KAPPA_FriendsBlankCell::KAPPA_FriendsBlankCell(SocialContext& context)
    : KAPPA_TableViewCell(context, getIBIdentifier()) {
    Outlet("mGoBtnView", mGoBtnView);
    Outlet("mNameLblView", mNameLblView);
    Outlet("mNameLongLblView", mNameLongLblView);
    Outlet("mDescriptionLblView", mDescriptionLblView);
    Outlet("mImageView", mImageView);
    Action("goPressed:", [this](UI::Control&) { goPressed(); });
}

void KAPPA_FriendsBlankCell::goPressed() {
    if (mCellDelegate) mCellDelegate->friendsBlankGoPressed();
}

void KAPPA_FriendsBlankCell::hideGoButton() {
    if (mGoBtnView) mGoBtnView->SetHidden(true);
    const double right = Frame().size.width - 10;
    for (UI::Label* label : {mNameLblView.get(), mDescriptionLblView.get()}) {
        if (!label) continue;
        const UI::Rect frame = label->Frame();
        label->SetFrame(UI::Rect::Make(frame.origin.x, frame.origin.y, right - frame.origin.x, frame.size.height));
    }
}

KAPPA_FriendReqAcceptCell::KAPPA_FriendReqAcceptCell(SocialContext& context)
    : KAPPA_TwoBtnUserDescriptionCell(context, getIBIdentifier()) {
    Outlet("mProfileButton", mProfileButton);
    Action("profilePressed:", [this](UI::Control&) { profilePressed(); });
}

void KAPPA_FriendReqAcceptCell::SetTitles() {
    setFirstBtnTitle(Text(mContext, kTextAccept));
    setSecondBtnTitle(Text(mContext, kTextReject));
    if (mProfileButton) mProfileButton->SetTitle(Text(mContext, kTextProfile));
}

void KAPPA_FriendReqAcceptCell::initialize() {
    KAPPA_TwoBtnUserDescriptionCell::initialize();
    SetTitles();
    setMessage(Text(mContext, kTextFriendRequest));
}

void KAPPA_FriendReqAcceptCell::viewWillAppear(bool) { SetTitles(); }

void KAPPA_FriendReqAcceptCell::firstBtnPressed() {
    if (mCellDelegate) mCellDelegate->acceptFriend(mIndexPath);
}

void KAPPA_FriendReqAcceptCell::secondBtnPressed() {
    if (mCellDelegate) mCellDelegate->rejectFriend(mIndexPath);
}

void KAPPA_FriendReqAcceptCell::profilePressed() {
    if (mCellDelegate) mCellDelegate->profileFriendPressed(mIndexPath);
}

void KAPPA_FriendChallengeAcceptCell::initialize() {
    KAPPA_TwoBtnUserDescriptionCell::initialize();
    setFirstBtnTitle(Text(mContext, kTextAccept));
    setSecondBtnTitle(Text(mContext, kTextIgnore));
}

void KAPPA_FriendChallengeAcceptCell::viewWillAppear(bool) { setSecondBtnTitle(Text(mContext, kTextIgnore)); }

void KAPPA_FriendChallengeAcceptCell::showGetIt(bool getIt) {
    setFirstBtnTitle(Text(mContext, getIt ? kTextGetIt : kTextAccept));
}

void KAPPA_FriendChallengeAcceptCell::firstBtnPressed() {
    if (mCellDelegate) mCellDelegate->launchFriendChallenge(mIndexPath);
}

void KAPPA_FriendChallengeAcceptCell::secondBtnPressed() {
    if (mCellDelegate) mCellDelegate->ignoreFriendChallenge(mIndexPath);
}

}  // namespace QZ::Social
