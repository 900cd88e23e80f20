/*
 * Runs the Gmail login form: it fills in the texts, raises the form while a field is edited and
 * hands the typed address and password to the delegate. ViewDidLoad makes this object the delegate
 * of both text fields, so their editing callbacks drive mMovedUp, the flag that pairs a raise with
 * a single lowering. Done and cancel only report to the delegate; neither takes the form off the
 * screen.
 */
#include "social/ui/KAPPA_GmailLoginViewController.h"

namespace QZ::Social {

namespace {

constexpr int32_t kTextCancel = 36;
constexpr int32_t kTextDone = 63;
constexpr int32_t kTextPlaceholder = 79;
constexpr int32_t kTextPassword = 185;
constexpr int32_t kTextEnterData = 196;
constexpr int32_t kTextUsername = 308;

}  // namespace

KAPPA_GmailLoginViewController::KAPPA_GmailLoginViewController(SocialContext& context, UI::Application& application)
    : KappaViewController(context, application, kNibName) {
    mBindings.Outlet("mMessageLblView", mMessageLblView);
    mBindings.Outlet("mUsernameLblView", mUsernameLblView);
    mBindings.Outlet("mPasswordLblView", mPasswordLblView);
    mBindings.Outlet("mCancelBtnView", mCancelBtnView);
    mBindings.Outlet("mDoneBtnView", mDoneBtnView);
    mBindings.Outlet("mUsernameTxfView", mUsernameTxfView);
    mBindings.Outlet("mPasswordTxfView", mPasswordTxfView);
    mBindings.Action("donePressed:", [this](UI::Control&) { donePressed(); });
    mBindings.Action("cancelPressed:", [this](UI::Control&) { cancelPressed(); });
}

// The text fields are shared objects that can outlive this one, so they must drop the raw pointer
// ViewDidLoad gave them.
KAPPA_GmailLoginViewController::~KAPPA_GmailLoginViewController() {
    if (mUsernameTxfView) mUsernameTxfView->SetDelegate(nullptr);
    if (!mPasswordTxfView) return;
    mPasswordTxfView->SetDelegate(nullptr);
    mPasswordTxfView->WipeText();
}

void KAPPA_GmailLoginViewController::ViewDidLoad() {
    mMovedUp = false;
    setMessage(Text(kTextEnterData));
    if (mUsernameLblView) mUsernameLblView->SetText(Text(kTextUsername));
    if (mPasswordLblView) mPasswordLblView->SetText(Text(kTextPassword));
    if (mUsernameTxfView) {
        mUsernameTxfView->SetPlaceholder(Text(kTextPlaceholder));
        mUsernameTxfView->SetDelegate(this);
    }
    if (mPasswordTxfView) {
        mPasswordTxfView->SetSecureTextEntry(true);
        mPasswordTxfView->SetDelegate(this);
    }
    if (mCancelBtnView) mCancelBtnView->SetTitle(Text(kTextCancel));
    if (mDoneBtnView) mDoneBtnView->SetTitle(Text(kTextDone));
}

void KAPPA_GmailLoginViewController::setMessage(const std::string& message) {
    if (mMessageLblView) mMessageLblView->SetText(message);
}

void KAPPA_GmailLoginViewController::MoveBy(double dy) {
    if (!IsViewLoaded()) return;
    UI::Rect frame = GetView()->Frame();
    frame.origin.y += dy;
    GetView()->SetFrame(frame);
}

// Going from one field to the other begins editing again while the form is already up; without the
// flag it would rise 110 points instead of 55.
bool KAPPA_GmailLoginViewController::ShouldBeginEditing(UI::TextField&) {
    if (!mMovedUp) {
        MoveBy(-kRaise);
        mMovedUp = true;
    }
    return true;
}

bool KAPPA_GmailLoginViewController::ShouldReturn(UI::TextField& field) {
    field.ResignFirstResponder();
    moveDown();
    return true;
}

// Does nothing while the form is down, so an extra call cannot push it below its place.
void KAPPA_GmailLoginViewController::moveDown() {
    if (!mMovedUp) return;
    MoveBy(kRaise);
    mMovedUp = false;
}

std::string KAPPA_GmailLoginViewController::CompleteAddress(const std::string& address) {
    if (UI::Utf16Length(address) <= 3 || address.find(kGmailSuffix) != std::string::npos) return address;
    return address + kGmailSuffix;
}

// A missing field is handed on as an empty string, so the delegate must expect empty values.
// Nothing here calls moveDown.
void KAPPA_GmailLoginViewController::donePressed() {
    if (mUsernameTxfView) mUsernameTxfView->ResignFirstResponder();
    if (mPasswordTxfView) mPasswordTxfView->ResignFirstResponder();
    if (!delegate) return;
    delegate->gmailLoginDoneSelected(CompleteAddress(mUsernameTxfView ? mUsernameTxfView->Text() : std::string()),
                                     mPasswordTxfView ? mPasswordTxfView->Text() : std::string());
}

void KAPPA_GmailLoginViewController::cancelPressed() {
    if (delegate) delegate->gmailLoginCancelSelected();
}

}  // namespace QZ::Social
