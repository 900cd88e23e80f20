/*
 * Builds the rows of the profile settings screen: plain rows that show a title, a value and an
 * edit button, and editing rows that hold the input for one setting. Constructors register the
 * nib's views and actions by name, initialize gives buttons and labels their looks and texts, and
 * viewWillAppear fetches the texts again. Setters fill a row with the current value; input goes
 * back to the settings delegate through cellModified, and the save button follows that with
 * saveCell for the row's index path. Picture requests and sign-in observers are registered under
 * the cell's own address, so the destructors withdraw them before the cell goes.
 */
#include "social/ui/KAPPA_ProfileSettingsCells.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "platform/foundation/FoundationContext.h"
#include "platform/uikit/Application.h"
#include "social/core/IdentityRecords.h"
#include "social/core/SocialContext.h"
#include "social/data/ImageLoadingOperation.h"
#include "social/data/KAPPA_StringManager.h"
#include "social/data/KAPPA_Utilities.h"
#include "social/data/PictureImageCache.h"

namespace QZ::Social {

namespace {

// Return in a field ends the cell's text entry, as in every other field of the interface. The
// token owns only this target, so a cell set up again replaces it.
void EndEditingOnReturn(UI::TextField* field, const void* token, std::function<void()> end) {
    if (!field) return;
    // Without this, each further setup of the cell would add one more handler and Return would end
    // the entry several times.
    field->RemoveTargets(token);
    field->AddTarget(token, UI::ControlEvent::kEditingDidEndOnExit, [end = std::move(end)](UI::Control&, uint32_t) { end(); });
}

// The numbers are what is handed to the string manager; the quoted names beside them take no part
// in the lookup. A wrong number therefore shows another text instead of failing to build.
constexpr int32_t kTextDateOfBirth = 57;          // "KAPPA_PROFILE_SETTINGS_DATE_OF_BIRTH_STR"
constexpr int32_t kTextRealName = 216;            // "KAPPA_PROFILE_SETTINGS_REAL_NAME_STR"
constexpr int32_t kTextUserName = 307;            // "KAPPA_PROFILE_SETTINGS_USERNAME_STR"
constexpr int32_t kTextConfirm = 45;              // "KAPPA_PROFILE_SETTINGS_CONFIRM_STR"
constexpr int32_t kTextFemale = 88;               // "KAPPA_PROFILE_SETTINGS_FEMALE_STR"
constexpr int32_t kTextLoginFacebook = 138;       // "KAPPA_PROFILE_SETTINGS_LOGINTOFACEBOOK_STR"
constexpr int32_t kTextLogoutFacebook = 140;      // "KAPPA_PROFILE_SETTINGS_LOGOUTTOFACEBOOK_STR"
constexpr int32_t kTextMale = 143;                // "KAPPA_PROFILE_SETTINGS_MALE_STR"
constexpr int32_t kTextFacebookNo = 158;          // "KAPPA_PROFILE_SETTINGS_FACEBOOKSEARCHABLENOTOK_STR"
constexpr int32_t kTextRestrictions = 187;        // "KAPPA_ERROR_PASSWORD_RESTRICTIONS_STR"
constexpr int32_t kTextPrivate = 205;             // "KAPPA_PROFILE_SETTINGS_PRIVATE_STR"
constexpr int32_t kTextPublic = 212;              // "KAPPA_PROFILE_SETTINGS_PUBLIC_STR"
constexpr int32_t kTextSave = 234;                // "KAPPA_PROFILE_SETTINGS_SAVE_STR"
constexpr int32_t kTextEdit = 252;                // "KAPPA_PROFILE_SETTINGS_EDIT_STR"
constexpr int32_t kTextEmailNo = 253;             // "KAPPA_PROFILE_SETTINGS_SEARCHABLENOTOK_STR"
constexpr int32_t kTextNewPassword = 254;         // "KAPPA_PROFILE_SETTINGS_NEWPASSWORD_STR"
constexpr int32_t kTextDoNotMatch = 275;          // "KAPPA_ERROR_PASSWORD_DO_NOT_MATCH_STR"
constexpr int32_t kTextContainSpaces = 282;       // "KAPPA_ERROR_PASSWORD_CONTAIN_SPACES_STR"
constexpr int32_t kTextFacebookYes = 326;         // "KAPPA_PROFILE_SETTINGS_FACEBOOKSEARCHABLEOK_STR"
constexpr int32_t kTextPostScores = 377;          // "KAPPA_PROFILE_POST_PRIVACY_HIGH_SCORES_STR"
constexpr int32_t kTextPostAchievements = 378;    // "KAPPA_PROFILE_POST_PRIVACY_ACHIEVEMENTS_STR"
constexpr int32_t kTextPostDescription = 379;     // "KAPPA_PROFILE_POST_PRIVACY_DESCRIPTION_STR"
constexpr int32_t kTextPasswordInvalid = 392;     // "KAPPA_ERROR_PASSWORD_INVALID_STR"
constexpr int32_t kTextSetProfileToPublic = 397;  // "KAPPA_PROFILE_SETTINGS_SETPROFILETOPUBLIC_STR"
constexpr int32_t kTextEmailYes = 410;            // "KAPPA_PROFILE_SETTINGS_SEACHABLEOK_STR"
constexpr int32_t kTextPostGamesPlayed = 413;     // "KAPPA_PROFILE_POST_PRIVACY_GAMES_PLAYED_STR"

// Stands in while a picture loads and stays when the answer holds no image.
constexpr const char* kDefaultAvatar = "default_avatar_40x40.png";
constexpr const char* kValidIcon = "confirm_verify.png";
constexpr const char* kErrorIcon = "error.png";
// The broker's answers to a social-network sign-in and sign-out.
constexpr int32_t kDMFacebookLogin = 31;
constexpr int32_t kDMFacebookLogout = 32;

// Shared by getNewHeight and addAvatar: both must count the same columns, or the tiles would no
// longer fit the height reserved for them.
constexpr int32_t kTileColumns = 5;
// The y position of the first line of tiles, and so also the height of the chooser when it has no
// tiles.
constexpr double kTileTop = 55;

// A label the nib does not provide stays null and is skipped, so callers need no check of their
// own.
void SetText(const std::shared_ptr<UI::Label>& label, const std::string& text) {
    if (label) label->SetText(text);
}

// A choice's look: its image for the normal and the selected state.
void SetChoiceImages(UI::Application* application, const std::shared_ptr<UI::Button>& button, const char* off,
                     const char* on) {
    if (!application || !button) return;
    button->SetImage(application->ImageNamed(off));
    // With both images stored per state, changing the selected flag is enough to change the look
    // later.
    button->SetImage(application->ImageNamed(on), UI::ControlState::kSelected);
}

// Sets the state without telling the delegate; a caller whose change counts as input calls
// Modified itself.
void Select(const std::shared_ptr<UI::Button>& button, bool selected) {
    if (button) button->SetSelected(selected);
}

// A button that is missing from the nib reads as not chosen.
bool ButtonOn(const std::shared_ptr<UI::Button>& button) { return button && button->IsSelected(); }

// Counts UTF-16 units, not bytes: a precomposed "é" is two bytes in UTF-8 but counts as one, while
// an emoji outside the basic plane counts as two. The password limits are measured this way.
size_t Length(const std::string& text) { return UI::Utf16Length(text); }

}  // namespace

// Plain row.

KAPPA_ProfileSettingsEditCell::KAPPA_ProfileSettingsEditCell(SocialContext& context, std::string reuseIdentifier)
    : KAPPA_TableViewCell(context, std::move(reuseIdentifier)) {
    // The strings tie nib names to members, so a rename here needs the same rename in the nib. The
    // members can be null, which is why each use below checks them.
    Outlet("mTitleLblView", mTitleLblView);
    Outlet("mValueLblView", mValueLblView);
    Outlet("mEditBtnView", mEditBtnView);
    Action("editBtnPressed:", [this](UI::Control&) { editBtnPressed(); });
}

KAPPA_ProfileSettingsEditCell::~KAPPA_ProfileSettingsEditCell() {
    // The request's callback holds this cell and a reference to its image view, so an answer after
    // destruction would write to freed memory. The flag is set once LoadIcon has found a cache, so
    // cells that never loaded a picture leave the cache alone.
    if (mbAskedForPicture) mContext.sharedPictureImageCache()->cancelDelegate(this);
}

std::string KAPPA_ProfileSettingsEditCell::Text(int32_t number) {
    KAPPA_StringManager* texts = mContext.sharedStringManager();
    // With no string manager the result is empty, so labels go blank rather than show a key.
    return texts ? texts->getStringWithKey(number) : std::string();
}

void KAPPA_ProfileSettingsEditCell::SetTitleTexts() {
    if (mEditBtnView) mEditBtnView->SetTitle(Text(kTextEdit));
}

void KAPPA_ProfileSettingsEditCell::initialize() {
    KAPPA_TableViewCell::initialize();
    SetTitleTexts();
}

void KAPPA_ProfileSettingsEditCell::viewWillAppear(bool) { SetTitleTexts(); }

// Fits the title label to its text and gives the value label the room that is left. With the title
// at x 10, width 80 and the value at x 100, width 200, the gap is 10. A new title 120 wide gives a
// move of 10 + 120 + 10 - 100 = 40, so the value goes to x 140 with width 160 and still ends at
// 300.
void KAPPA_ProfileSettingsEditCell::setTitle(const std::string& title) {
    if (!mTitleLblView) return;
    mTitleLblView->SetText(title);
    UI::Application* application = mContext.GetApplication();
    if (!application) return;
    // Has to be read before the title is resized, because the gap is measured from the old right
    // edge.
    const UI::Rect old = mTitleLblView->Frame();
    const double width = application->Text().SizeWithFont(title, mTitleLblView->GetFont()).width;
    mTitleLblView->SetFrame(UI::Rect::Make(old.origin.x, old.origin.y, width, old.size.height));
    if (!mValueLblView) return;
    // The value keeps its gap after the title and its right edge.
    const UI::Rect value = mValueLblView->Frame();
    // Fractions are cut so that a value label placed on whole points stays on them: a title 119.5
    // wide instead of 120 gives a move of 39, not 39.5.
    const double gap = std::trunc(value.origin.x - old.MaxX());
    // Negative when the new title is shorter: the value label then moves left and becomes wider.
    const double move = std::trunc(old.origin.x + width + gap - value.origin.x);
    mValueLblView->SetFrame(
        UI::Rect::Make(value.origin.x + move, value.origin.y, value.size.width - move, value.size.height));
}

// No value empties the label, unlike the text editing cell, where no value leaves the field as it
// is.
void KAPPA_ProfileSettingsEditCell::setValue(const std::optional<std::string>& value) {
    if (mValueLblView) mValueLblView->SetText(value.value_or(""));
}

// The delegate learns which setting is meant from the index path alone, so it must match the row's
// current position when the button is pressed.
void KAPPA_ProfileSettingsEditCell::editBtnPressed() {
    if (mSettingsDelegate) mSettingsDelegate->editSetting(mIndexPath);
}

// Passes the request to the delegate and touches no field. The overloads that take a table view
// give up the fields' focus first and then come here.
void KAPPA_ProfileSettingsEditCell::hideKeyboard() {
    if (mSettingsDelegate) mSettingsDelegate->hideKeyboard();
}

void KAPPA_ProfileSettingsEditCell::ShowImage(UI::ImageView& view, const std::string& name) {
    UI::Application* application = mContext.GetApplication();
    // Without an application the view is emptied instead of keeping its former picture; the name
    // is recorded either way.
    view.SetImage(application ? application->ImageNamed(name) : nullptr);
    view.SetImageName(name);
}

void KAPPA_ProfileSettingsEditCell::ShowPicture(UI::ImageView& view, const Fdn::Dictionary& answer) {
    auto image = ImageOf(answer.Get("image"));
    // An answer without an image counts as a failed load and puts the default avatar back.
    if (!image) return ShowImage(view, kDefaultAvatar);
    // The cache's pictures are shared and never changed.
    view.SetImage(std::const_pointer_cast<UI::Image>(image));
    // A loaded picture has no resource name, so the name left by the placeholder is cleared.
    view.SetImageName("");
}

void KAPPA_ProfileSettingsEditCell::LoadIcon(UI::ImageView& view, const std::string& url) {
    // The placeholder goes in first, so a cell that is reused does not show the former picture
    // while the new one loads, or when there is no cache.
    ShowImage(view, kDefaultAvatar);
    PictureImageCache* cache = mContext.sharedPictureImageCache();
    if (!cache) return;
    // Drops the request for the former address. Otherwise its answer could arrive after the newer
    // one and replace the right picture.
    cache->cancelDelegate(this);
    mbAskedForPicture = true;
    // The view belongs to the cell, which cancels its loads before it goes.
    cache->getImageWithDelegate(this, [this, &view](const Fdn::Dictionary& answer) { ShowPicture(view, answer); }, url);
}

// Avatar row.

KAPPA_ProfileSettingsEditImageCell::KAPPA_ProfileSettingsEditImageCell(SocialContext& context)
    : KAPPA_ProfileSettingsEditCell(context, getIBIdentifier()) {
    Outlet("mIconImgView", mIconImgView);
}

void KAPPA_ProfileSettingsEditImageCell::setIcon(const std::string& url) {
    // Without an image view nothing is requested, as there would be nowhere to put the answer.
    if (mIconImgView) LoadIcon(*mIconImgView, url);
}

// Editing cells.

KAPPA_ProfileSettingsEditingCell::KAPPA_ProfileSettingsEditingCell(SocialContext& context, std::string reuseIdentifier)
    : KAPPA_ProfileSettingsEditCell(context, std::move(reuseIdentifier)) {
    Outlet("mSaveBtnView", mSaveBtnView);
    Action("saveBtnPressed:", [this](UI::Control&) { saveBtnPressed(); });
}

void KAPPA_ProfileSettingsEditingCell::initialize() {
    // Goes straight to the table cell's setup and passes over that of the plain row, which titles
    // the edit button; editing rows have a save button in its place.
    KAPPA_TableViewCell::initialize();
    mIsSelectable = false;
    TitleSaveButton();
}

void KAPPA_ProfileSettingsEditingCell::viewWillAppear(bool) { TitleSaveButton(); }

// "Save" in the user's language, the button grown to the left to hold it ("Enregistrer",
// "Speichern"), its right edge kept.
void KAPPA_ProfileSettingsEditingCell::TitleSaveButton() {
    if (!mSaveBtnView) return;
    const std::string title = Text(kTextSave);
    mSaveBtnView->SetTitle(title);
    UI::Application* application = mContext.GetApplication();
    if (!application) return;
    const UI::Rect frame = mSaveBtnView->Frame();
    // Rounded up and given 12 points of padding. A title 70.3 wide needs 71 + 12 = 83; a button at
    // x 250 with width 60 then becomes x 227 with width 83, and both end at 310.
    const double width = std::ceil(application->Text().SizeWithFont(title, mSaveBtnView->TitleLabel().GetFont()).width) + 12;
    // The button grows but does not shrink, so a shorter title later keeps the width already
    // reached.
    if (width <= frame.size.width) return;
    mSaveBtnView->SetFrame(UI::Rect::Make(frame.MaxX() - width, frame.origin.y, width, frame.size.height));
}

// Hands over the cell itself so that the delegate can read the input from it. Some setters, such
// as setSearchable and setDisplayName, end here too, so filling those rows from code is also
// reported as a change.
void KAPPA_ProfileSettingsEditingCell::Modified() {
    if (mSettingsDelegate) mSettingsDelegate->cellModified(*this);
}

// The input is reported before the save is requested, so the delegate can take over the row's
// latest state before it has to store it.
void KAPPA_ProfileSettingsEditingCell::saveBtnPressed() {
    Modified();
    if (mSettingsDelegate) mSettingsDelegate->saveCell(mIndexPath);
}

// Two choices.

KAPPA_ProfileSettingsTwoChoiceCell::KAPPA_ProfileSettingsTwoChoiceCell(SocialContext& context,
                                                                       std::string reuseIdentifier)
    : KAPPA_ProfileSettingsEditingCell(context, std::move(reuseIdentifier)) {
    Outlet("mPublicBtn", mPublicBtn);
    Outlet("mPrivateBtn", mPrivateBtn);
    Outlet("mPublicLabel", mPublicLabel);
    Outlet("mPrivateLabel", mPrivateLabel);
    Action("publicBtnPressed:", [this](UI::Control&) { publicBtnPressed(); });
    Action("privateBtnPressed:", [this](UI::Control&) { privateBtnPressed(); });
}

void KAPPA_ProfileSettingsTwoChoiceCell::initialize() {
    KAPPA_ProfileSettingsEditingCell::initialize();
    SetChoiceImages(mContext.GetApplication(), mPublicBtn, "form_deselected.png", "form_selected.png");
    SetChoiceImages(mContext.GetApplication(), mPrivateBtn, "form_deselected.png", "form_selected.png");
}

// 0 turns on the public choice and 2 the private one. Another value, such as 1, leaves both off.
// The delegate is told last, when the buttons already show the new state.
void KAPPA_ProfileSettingsTwoChoiceCell::privacyChanged() {
    Select(mPublicBtn, mPrivacySelected == 0);
    Select(mPrivateBtn, mPrivacySelected == 2);
    Modified();
}

KAPPA_ProfileSettingsEditingPrivacyCell::KAPPA_ProfileSettingsEditingPrivacyCell(SocialContext& context)
    : KAPPA_ProfileSettingsTwoChoiceCell(context, getIBIdentifier()) {
    Outlet("mPrivacyDescription", mPrivacyDescription);
}

void KAPPA_ProfileSettingsEditingPrivacyCell::initialize() {
    KAPPA_ProfileSettingsTwoChoiceCell::initialize();
    // Reuses the texts set on appearing, so the labels are filled before the row is first shown.
    viewWillAppear(false);
}

void KAPPA_ProfileSettingsEditingPrivacyCell::viewWillAppear(bool animated) {
    KAPPA_ProfileSettingsTwoChoiceCell::viewWillAppear(animated);
    SetText(mPublicLabel, Text(kTextPublic));
    SetText(mPrivateLabel, Text(kTextPrivate));
    SetText(mPrivacyDescription, Text(kTextSetProfileToPublic));
}

// Takes over the two-choice row as it is: the public button means that the user can be found by
// e-mail and the private button that they cannot, with the same values 0 and 2.
KAPPA_ProfileSettingsEditingEmailCell::KAPPA_ProfileSettingsEditingEmailCell(SocialContext& context)
    : KAPPA_ProfileSettingsTwoChoiceCell(context, getIBIdentifier()) {}

void KAPPA_ProfileSettingsEditingEmailCell::SetTexts() {
    SetText(mPublicLabel, Text(kTextEmailYes));
    SetText(mPrivateLabel, Text(kTextEmailNo));
}

void KAPPA_ProfileSettingsEditingEmailCell::initialize() {
    KAPPA_ProfileSettingsTwoChoiceCell::initialize();
    SetTexts();
}

void KAPPA_ProfileSettingsEditingEmailCell::viewWillAppear(bool animated) {
    KAPPA_ProfileSettingsTwoChoiceCell::viewWillAppear(animated);
    // Must come before the measuring below, which takes the text from the labels.
    SetTexts();
    UI::Application* application = mContext.GetApplication();
    if (!application) return;
    for (const auto& label : {mPublicLabel, mPrivateLabel}) {
        if (!label) continue;
        const UI::Rect frame = label->Frame();
        const double height =
            application->Text().SizeWithFont(label->Text(), label->GetFont(), frame.size, label->GetLineBreakMode()).height;
        label->SetFrame(UI::Rect::Make(frame.origin.x, frame.origin.y, frame.size.width, height));
    }
}

// Avatar chooser.

KAPPA_ProfileSettingsEditingImageCell::KAPPA_ProfileSettingsEditingImageCell(SocialContext& context)
    : KAPPA_ProfileSettingsEditingCell(context, getIBIdentifier()) {
    Outlet("mIconImgView", mIconImgView);
}

// A partly filled line counts as a whole one: 6 avatars give (6 + 4) / 5 = 2 lines and 63 * 2 + 55
// = 181, while 5 give 118. Zero or less gives 55. The 63 per line has to match the pitch in
// addAvatar, which is the tile's height plus 4.
double KAPPA_ProfileSettingsEditingImageCell::getNewHeight(int32_t avatars) {
    const int32_t rows = avatars <= 0 ? 0 : (avatars + kTileColumns - 1) / kTileColumns;
    return 63.0 * rows + kTileTop;
}

void KAPPA_ProfileSettingsEditingImageCell::setIcon(const std::string& url) {
    if (mIconImgView) LoadIcon(*mIconImgView, url);
}

void KAPPA_ProfileSettingsEditingImageCell::removeAvatars() {
    for (const auto& tile : mTiles) {
        // A tile can outlive its removal if something else still holds it; without a delegate it
        // can no longer report a selection to this cell.
        tile->delegate = nullptr;
        tile->RemoveFromSuperview();
    }
    mTiles.clear();
    // This is a plain pointer into the tiles just released, so it must be cleared together with
    // them.
    selectedAvatar = nullptr;
    mNumAvatars = 0;
}

// Appends one tile to the grid. The count of tiles so far decides the position, so avatars appear
// in the order in which they are added, and removeAvatars has to run before the grid is filled
// anew.
void KAPPA_ProfileSettingsEditingImageCell::addAvatar(const std::shared_ptr<IdentityAvatar>& avatar) {
    auto tile = LoadKappaNib(mContext, "KAPPA_AvatarView", std::make_shared<KAPPA_AvatarView>(mContext));
    // A tile that fails to load is left out without raising the count, so the next avatar takes
    // its place and the grid has no hole.
    if (!tile) return;
    tile->initialize();
    AddSubview(tile);
    tile->setAvatarInfo(avatar);
    tile->delegate = this;
    // The count is read before it is raised: for the seventh avatar it is 6, which gives column 1
    // and row 1, both counted from zero.
    const int32_t column = mNumAvatars % kTileColumns, row = mNumAvatars / kTileColumns;
    const UI::Size size = tile->Frame().size;
    const double iconX = mIconImgView ? mIconImgView->Frame().origin.x : 0;
    // The picture's inset inside the tile is subtracted, so that the pictures of the first column
    // line up with the large icon rather than the tiles' edges. With the icon at 20, an inset of 3
    // and tiles 50 wide, column 1 starts at 20 - 3 + 54 = 71 and its picture at 74.
    const double pictureX = tile->mAvatarImg ? tile->mAvatarImg->Frame().origin.x : 0;
    tile->SetFrame(UI::Rect::Make(iconX - pictureX + column * (size.width + 4), row * (size.height + 4) + kTileTop,
                                  size.width, size.height));
    mTiles.push_back(std::move(tile));
    ++mNumAvatars;
}

void KAPPA_ProfileSettingsEditingImageCell::avatarSelected(KAPPA_AvatarView& tile,
                                                           const std::shared_ptr<UI::Image>& image) {
    // Tiles know nothing of each other, so the cell takes the mark off the former one to keep a
    // single choice.
    if (selectedAvatar) selectedAvatar->deselectAvatar();
    selectedAvatar = &tile;
    if (mIconImgView) {
        // Shows the image the tile already has, so no new request is needed.
        mIconImgView->SetImage(image);
        mIconImgView->SetImageName("");
    }
    // Comes last, so a delegate that asks for the selected avatar during this call gets the new
    // one.
    Modified();
}

// Null until a tile has been chosen, and again after removeAvatars; the icon set through setIcon
// does not count as a choice.
std::shared_ptr<IdentityAvatar> KAPPA_ProfileSettingsEditingImageCell::getSelectedAvatar() const {
    return selectedAvatar ? selectedAvatar->mAvatarInfo : nullptr;
}

// Text.

KAPPA_ProfileSettingsEditingTextCell::KAPPA_ProfileSettingsEditingTextCell(SocialContext& context)
    : KAPPA_ProfileSettingsEditingCell(context, getIBIdentifier()) {
    Outlet("mTextFieldView", mTextFieldView);
}

void KAPPA_ProfileSettingsEditingTextCell::setValue(const std::optional<std::string>& value) {
    // No value leaves both the field and the remembered start value untouched.
    if (!value) return;
    // Kept so that cancelEditingCell can bring it back after the user has typed something else.
    mInitialValue = *value;
    if (mTextFieldView) mTextFieldView->SetText(*value);
}

void KAPPA_ProfileSettingsEditingTextCell::cancelEditingCell() {
    if (mTextFieldView) mTextFieldView->SetText(mInitialValue);
    // The delegate may already have taken over the typed text, so the restored value is reported
    // as well.
    Modified();
}

// Reports the text first, then gives up the focus, then lets the delegate react. The table view
// argument is not used.
void KAPPA_ProfileSettingsEditingTextCell::hideKeyboard(UI::TableView*) {
    Modified();
    if (mTextFieldView) mTextFieldView->ResignFirstResponder();
    hideKeyboard();
}

void KAPPA_ProfileSettingsEditingTextCell::setMDelegate(KAPPA_ProfileSettingsEditingDelegate* delegate) {
    KAPPA_ProfileSettingsEditingCell::setMDelegate(delegate);
    // The settings delegate also serves as the text field's own delegate. The field has to be
    // bound by now, so call this after the nib is loaded.
    if (mTextFieldView) mTextFieldView->SetDelegate(delegate);
    // The null argument picks the overload that reports the text and gives up the focus; the one
    // without arguments would do neither. The member's address serves as a token that belongs to
    // this cell alone.
    EndEditingOnReturn(mTextFieldView.get(), &mTextFieldView, [this] { hideKeyboard(nullptr); });
}

// Gender.

KAPPA_ProfileSettingsEditingGenderCell::KAPPA_ProfileSettingsEditingGenderCell(SocialContext& context)
    : KAPPA_ProfileSettingsEditingCell(context, getIBIdentifier()) {
    Outlet("mMaleBtnView", mMaleBtnView);
    Outlet("mFemaleBtnView", mFemaleBtnView);
    Outlet("mMaleLblView", mMaleLblView);
    Outlet("mFemaleLblView", mFemaleLblView);
    Action("maleBtnPressed:", [this](UI::Control&) { maleBtnPressed(); });
    Action("femaleBtnPressed:", [this](UI::Control&) { femaleBtnPressed(); });
}

void KAPPA_ProfileSettingsEditingGenderCell::SetTexts() {
    SetText(mMaleLblView, Text(kTextMale));
    SetText(mFemaleLblView, Text(kTextFemale));
}

void KAPPA_ProfileSettingsEditingGenderCell::initialize() {
    KAPPA_ProfileSettingsEditingCell::initialize();
    SetChoiceImages(mContext.GetApplication(), mMaleBtnView, "form_deselected.png", "form_selected.png");
    SetChoiceImages(mContext.GetApplication(), mFemaleBtnView, "form_deselected.png", "form_selected.png");
    SetTexts();
}

void KAPPA_ProfileSettingsEditingGenderCell::viewWillAppear(bool animated) {
    KAPPA_ProfileSettingsEditingCell::viewWillAppear(animated);
    SetTexts();
}

// 0 selects male and 1 female; other values select neither. Unlike some other setters it does not
// report a change.
void KAPPA_ProfileSettingsEditingGenderCell::setGender(int32_t gender) {
    mInitialValue = gender;
    Select(gender == 0, gender == 1);
}

// The reverse of setGender, with 2 for no choice: a gender set as 5 is therefore read back as 2.
int32_t KAPPA_ProfileSettingsEditingGenderCell::getGender() const {
    if (ButtonOn(mMaleBtnView)) return 0;
    return ButtonOn(mFemaleBtnView) ? 1 : 2;
}

void KAPPA_ProfileSettingsEditingGenderCell::Select(bool male, bool female) {
    // The member function of the same name hides the helper above, so the helper needs its full
    // name here.
    QZ::Social::Select(mMaleBtnView, male);
    QZ::Social::Select(mFemaleBtnView, female);
}

// Password.

KAPPA_ProfileSettingsEditingPasswordCell::KAPPA_ProfileSettingsEditingPasswordCell(SocialContext& context)
    : KAPPA_ProfileSettingsEditingCell(context, getIBIdentifier()) {
    Outlet("mPasswordTxtFieldView", mPasswordTxtFieldView);
    Outlet("mConfirmPasswordTxtFieldView", mConfirmPasswordTxtFieldView);
    Outlet("mPasswordValidImgView", mPasswordValidImgView);
    Outlet("mConfirmationPasswordValidImgView", mConfirmationPasswordValidImgView);
    Outlet("mPasswordDescLblView", mPasswordDescLblView);
    Outlet("mPasswordMatchingLblView", mPasswordMatchingLblView);
    Outlet("mPasswordFieldLabel", mPasswordFieldLabel);
    Outlet("mPasswordConfirmLabel", mPasswordConfirmLabel);
}

KAPPA_ProfileSettingsEditingPasswordCell::~KAPPA_ProfileSettingsEditingPasswordCell() {
    // The typed passwords are wiped here rather than left to the fields' own end, as the fields
    // are shared and may be held elsewhere.
    for (const auto& field : {mPasswordTxtFieldView, mConfirmPasswordTxtFieldView})
        if (field) field->WipeText();
}

void KAPPA_ProfileSettingsEditingPasswordCell::SetTexts() {
    SetText(mPasswordDescLblView, Text(kTextRestrictions));
    SetText(mPasswordMatchingLblView, Text(kTextDoNotMatch));
    SetText(mPasswordFieldLabel, Text(kTextNewPassword));
    SetText(mPasswordConfirmLabel, Text(kTextConfirm));
}

void KAPPA_ProfileSettingsEditingPasswordCell::initialize() {
    KAPPA_ProfileSettingsEditingCell::initialize();
    SetTexts();
    for (const auto& field : {mPasswordTxtFieldView, mConfirmPasswordTxtFieldView})
        if (field) field->SetSecureTextEntry(true);
    // Must be kept before the next call, which resizes the label. Later fits start from this
    // frame, so a short message does not reduce the room for a longer one.
    if (mPasswordDescLblView) mPasswordDescLabelOrigFrame = mPasswordDescLblView->Frame();
    // An untouched row starts as not valid: this shows the rules as a hint, and both error flags
    // are set, so nothing can be saved before the checks have passed.
    setPasswordValidity(1);
    setConfirmPasswordValidImage(3);
    mPasswordEdited = mConfirmEdited = false;
}

void KAPPA_ProfileSettingsEditingPasswordCell::viewWillAppear(bool animated) {
    KAPPA_ProfileSettingsEditingCell::viewWillAppear(animated);
    SetTexts();
}

void KAPPA_ProfileSettingsEditingPasswordCell::setMDelegate(KAPPA_ProfileSettingsEditingDelegate* delegate) {
    KAPPA_ProfileSettingsEditingCell::setMDelegate(delegate);
    for (const auto& field : {mPasswordTxtFieldView, mConfirmPasswordTxtFieldView}) {
        if (field) field->SetDelegate(delegate);
        // Both fields can use the same token, because targets are removed from one field at a
        // time. Return in either field gives up the focus of both.
        EndEditingOnReturn(field.get(), &mPasswordTxtFieldView, [this] { hideKeyboard(nullptr); });
    }
}

void KAPPA_ProfileSettingsEditingPasswordCell::Highlight(UI::ImageView* view, bool& flag, bool highlighted) {
    // The flag is what saveBtnPressed relies on and the icon merely shows it, so it is set even
    // when there is no image view. Highlighted means that there is an error.
    flag = highlighted;
    if (view) ShowImage(*view, highlighted ? kErrorIcon : kValidIcon);
}

// The first rule that fails decides the code: 1 for a length outside 4 to 16, 2 for a space, 4 for
// a character that is not allowed, 0 for none. "a b" has length 3 and gives 1, while "ab cd" gives
// 2. Code 3 is left to the confirmation field.
void KAPPA_ProfileSettingsEditingPasswordCell::checkPasswordValidity() {
    const std::string password = passwordText();
    const size_t length = Length(password);
    int32_t validity = 0;
    if (length < 4 || length > 16) validity = 1;
    else if (password.find(' ') != std::string::npos) validity = 2;
    else if (!KAPPA_Utilities::isValidPasswordCharacters(password)) validity = 4;
    setPasswordValidity(validity);
}

// Shows the message for a code from checkPasswordValidity and records whether it is an error. Code
// 0 leaves the message empty.
void KAPPA_ProfileSettingsEditingPasswordCell::setPasswordValidity(int32_t validity) {
    std::string text;
    if (validity == 1) text = Text(kTextRestrictions);
    else if (validity == 2) text = Text(kTextContainSpaces);
    else if (validity == 4) text = Text(kTextPasswordInvalid);
    if (mPasswordDescLblView) {
        mPasswordDescLblView->SetText(text);
        const UI::Rect kept = mPasswordDescLabelOrigFrame;
        double height = kept.size.height;
        if (UI::Application* application = mContext.GetApplication())
            height = application->Text()
                         .SizeWithFont(text, mPasswordDescLblView->GetFont(), kept.size,
                                       mPasswordDescLblView->GetLineBreakMode())
                         .height;
        mPasswordDescLblView->SetFrame(UI::Rect::Make(kept.origin.x, kept.origin.y, kept.size.width, height));
        mPasswordDescLblView->SetHidden(false);
    }
    // hideValidImages may have hidden the icon and the message, so a new result shows both again.
    if (mPasswordValidImgView) mPasswordValidImgView->SetHidden(false);
    Highlight(mPasswordValidImgView.get(), mbPasswordImageHighlighted, validity != 0);
}

void KAPPA_ProfileSettingsEditingPasswordCell::checkConfirmValidity() {
    const std::string confirm = confirmText();
    const size_t length = Length(confirm);
    int32_t validity = 0;
    // The comparison comes before the length, so a short text that differs is reported as a
    // mismatch. Two empty fields are equal but have length 0, which gives 1, so an empty password
    // cannot be saved.
    if (confirm != passwordText()) validity = 3;
    else if (length < 4 || length > 16) validity = 1;
    setConfirmPasswordValidImage(validity);
}

// Code 0 is the valid case. The icon and flag are updated even without a message label.
void KAPPA_ProfileSettingsEditingPasswordCell::setConfirmPasswordValidImage(int32_t validity) {
    if (mConfirmationPasswordValidImgView) mConfirmationPasswordValidImgView->SetHidden(false);
    Highlight(mConfirmationPasswordValidImgView.get(), mbConfirmImageHighlighted, validity != 0);
    if (!mPasswordMatchingLblView) return;
    if (validity == 1) mPasswordMatchingLblView->SetText(Text(kTextRestrictions));
    else if (validity == 3) mPasswordMatchingLblView->SetText(Text(kTextDoNotMatch));
    // On success the label keeps its former text and is just hidden.
    mPasswordMatchingLblView->SetHidden(validity == 0);
}

// Changes the display alone: the two error flags keep the result of the last checks.
void KAPPA_ProfileSettingsEditingPasswordCell::hideValidImages() {
    for (const auto& view : {mPasswordValidImgView, mConfirmationPasswordValidImgView})
        if (view) view->SetHidden(true);
    for (const auto& label : {mPasswordMatchingLblView, mPasswordDescLblView})
        if (label) label->SetHidden(true);
}

void KAPPA_ProfileSettingsEditingPasswordCell::resetCell() {
    hideValidImages();
    for (const auto& field : {mPasswordTxtFieldView, mConfirmPasswordTxtFieldView})
        if (field) field->WipeText();
    mPasswordEdited = mConfirmEdited = false;
}

void KAPPA_ProfileSettingsEditingPasswordCell::saveBtnPressed() {
    // Checked again at this point because the password may have been changed after the
    // confirmation was last compared. The password's own flag is used as it stands, so
    // checkPasswordValidity must have run on the current text beforehand.
    checkConfirmValidity();
    // The base method reports and saves, so with an error in either field the delegate hears
    // nothing of the press.
    if (!mbPasswordImageHighlighted && !mbConfirmImageHighlighted) KAPPA_ProfileSettingsEditingCell::saveBtnPressed();
    hideKeyboard(nullptr);
}

void KAPPA_ProfileSettingsEditingPasswordCell::hideKeyboard(UI::TableView*) {
    // Either field may have the focus, so both give it up. Unlike the text row, this reports no
    // change.
    for (const auto& field : {mPasswordTxtFieldView, mConfirmPasswordTxtFieldView})
        if (field) field->ResignFirstResponder();
    hideKeyboard();
}

// Social network.

KAPPA_ProfileSettingsEditingFacebookCell::KAPPA_ProfileSettingsEditingFacebookCell(SocialContext& context)
    : KAPPA_ProfileSettingsEditingCell(context, getIBIdentifier()) {
    Outlet("mSearchYes", mSearchYes);
    Outlet("mSearchNo", mSearchNo);
    Outlet("mSearchYesLabel", mSearchYesLabel);
    Outlet("mSearchNoLabel", mSearchNoLabel);
    Outlet("mLogin", mLogin);
    Action("searchYesBtnPressed:", [this](UI::Control&) { searchYesBtnPressed(); });
    Action("searchNoBtnPressed:", [this](UI::Control&) { searchNoBtnPressed(); });
    Action("loginBtnPressed:", [this](UI::Control&) { loginBtnPressed(); });
}

// The observers call back into this cell, so they must be gone before it is.
KAPPA_ProfileSettingsEditingFacebookCell::~KAPPA_ProfileSettingsEditingFacebookCell() { StopWaiting(); }

void KAPPA_ProfileSettingsEditingFacebookCell::SetTexts() {
    SetText(mSearchYesLabel, Text(kTextFacebookYes));
    SetText(mSearchNoLabel, Text(kTextFacebookNo));
}

void KAPPA_ProfileSettingsEditingFacebookCell::initialize() {
    KAPPA_ProfileSettingsEditingCell::initialize();
    SetChoiceImages(mContext.GetApplication(), mSearchYes, "form_deselected.png", "form_selected.png");
    SetChoiceImages(mContext.GetApplication(), mSearchNo, "form_deselected.png", "form_selected.png");
    SetTexts();
}

void KAPPA_ProfileSettingsEditingFacebookCell::viewWillAppear(bool animated) {
    KAPPA_ProfileSettingsEditingCell::viewWillAppear(animated);
    SetTexts();
}

void KAPPA_ProfileSettingsEditingFacebookCell::checkLogInState() {
    // No broker counts as signed out. toggleLoginState goes by this flag, so it should be brought
    // up to date before the button can be pressed.
    mLoggedIn = mpBroker && mpBroker->isFBLoggedIn();
    // The link offers the opposite of the current state: signing out while signed in.
    SetText(mLogin, Text(mLoggedIn ? kTextLogoutFacebook : kTextLoginFacebook));
}

// 2 means that the user can be found, 1 that they cannot, and another value, such as 0, leaves
// both choices off.
void KAPPA_ProfileSettingsEditingFacebookCell::setSearchable(int32_t searchable) {
    Select(mSearchYes, searchable == 2);
    Select(mSearchNo, searchable == 1);
    Modified();
}

// Reads the choice back from the buttons, in the same numbers that setSearchable takes.
int32_t KAPPA_ProfileSettingsEditingFacebookCell::getSearchable() const {
    if (ButtonOn(mSearchNo)) return 1;
    return ButtonOn(mSearchYes) ? 2 : 0;
}

void KAPPA_ProfileSettingsEditingFacebookCell::StopWaiting() {
    if (UI::Application* application = mContext.GetApplication())
        application->Foundation().Notifications().RemoveObservers(this);
}

void KAPPA_ProfileSettingsEditingFacebookCell::toggleLoginState() {
    UI::Application* application = mContext.GetApplication();
    if (!mpBroker || !application) return;
    // At most one of the two answers is awaited.
    StopWaiting();
    Fdn::NotificationCenter& center = application->Foundation().Notifications();
    if (mLoggedIn) {
        // The observer is in place before the broker is asked, so an answer posted during the call
        // itself is not missed. The same holds for the sign-in below.
        center.AddObserver(this, KAPPA_DataManager::getNotificationTypeAsString(kDMFacebookLogout),
                           [this](const Fdn::Notification& n) { handleFBLogout(n); });
        mpBroker->fbLogout();
    } else {
        center.AddObserver(this, KAPPA_DataManager::getNotificationTypeAsString(kDMFacebookLogin),
                           [this](const Fdn::Notification& n) { handleFBLogin(n); });
        mpBroker->fbLogin();
    }
}

// On success the link changes to sign-out and the choice goes back to the fetched setting, which
// setSearchable also reports as a change. On failure the row stays as it was and the delegate is
// told.
void KAPPA_ProfileSettingsEditingFacebookCell::handleFBLogin(const Fdn::Notification& notification) {
    if (notification.mUserInfo["fbLogin"].BoolValue()) {
        mLoggedIn = true;
        SetText(mLogin, Text(kTextLogoutFacebook));
        setSearchable(mSearchableFetched);
    } else if (mSettingsDelegate) {
        mSettingsDelegate->facebookLoginFailed();
    }
    // One press waits for one answer, so later notifications of this type, such as those caused by
    // another screen, do not reach the row.
    StopWaiting();
}

// Signing out clears both search choices, since 0 selects neither, and reports that. A failed
// sign-out leaves the link and the choices unchanged.
void KAPPA_ProfileSettingsEditingFacebookCell::handleFBLogout(const Fdn::Notification& notification) {
    if (notification.mUserInfo["fbLogout"].BoolValue()) {
        mLoggedIn = false;
        SetText(mLogin, Text(kTextLoginFacebook));
        setSearchable(0);
    }
    StopWaiting();
}

// Automatic posting.

KAPPA_ProfileSettingsEditingAutoPostingCell::KAPPA_ProfileSettingsEditingAutoPostingCell(SocialContext& context)
    : KAPPA_ProfileSettingsEditingCell(context, getIBIdentifier()) {
    Outlet("mButScores", mButScores);
    Outlet("mButAchievements", mButAchievements);
    Outlet("mButGamesPlayed", mButGamesPlayed);
    Outlet("mLblScores", mLblScores);
    Outlet("mLblAchievements", mLblAchievements);
    Outlet("mLblGamesPlayed", mLblGamesPlayed);
    Outlet("mLblDescription", mLblDescription);
    Action("scoresBtnPressed:", [this](UI::Control&) { scoresBtnPressed(); });
    Action("achievementsBtnPressed:", [this](UI::Control&) { achievementsBtnPressed(); });
    Action("gamesPlayedBtnPressed:", [this](UI::Control&) { gamesPlayedBtnPressed(); });
}

void KAPPA_ProfileSettingsEditingAutoPostingCell::SetTexts() {
    SetText(mLblScores, Text(kTextPostScores));
    SetText(mLblAchievements, Text(kTextPostAchievements));
    SetText(mLblGamesPlayed, Text(kTextPostGamesPlayed));
    SetText(mLblDescription, Text(kTextPostDescription));
}

void KAPPA_ProfileSettingsEditingAutoPostingCell::initialize() {
    KAPPA_ProfileSettingsEditingCell::initialize();
    for (const auto& button : {mButScores, mButAchievements, mButGamesPlayed}) {
        SetChoiceImages(mContext.GetApplication(), button, "checkbox.png", "checked.png");
        // The empty box is as light as the row: a dark frame round it (about 4.7:1 against the
        // row) shows where it is.
        UI::View* parent = button ? button->Superview() : nullptr;
        if (!parent) continue;
        const auto& children = parent->Subviews();
        const auto at = std::find(children.begin(), children.end(), button);
        // A frame directly beneath the button means that an earlier call already added it, so
        // setting the cell up again does not stack a second one.
        if (at == children.end() || (at != children.begin() && (*(at - 1))->OutletName() == "boxFrame")) continue;
        const UI::Rect box = button->Frame();
        // One point larger on each side: a box at 20, 10 of 24 by 24 gets a frame at 19, 9 of 26
        // by 26, so a rim one point wide shows around it.
        auto frame = std::make_shared<UI::View>(
            UI::Rect::Make(box.origin.x - 1, box.origin.y - 1, box.size.width + 2, box.size.height + 2));
        // Color parts run from 0 to 1, hence the division: 0x5d is 93, which gives about 0.36.
        frame->SetBackgroundColor({0x5d / 255.0, 0x6d / 255.0, 0x7e / 255.0, 1});
        // The rim reaches past the button, and as a plain decoration it must not take touches.
        frame->SetUserInteractionEnabled(false);
        frame->SetOutletName("boxFrame");
        // Inserted at the button's own index, the frame lies directly beneath it and moves the
        // button up by one, which is where the check above looks for it.
        parent->InsertSubview(frame, size_t(at - children.begin()));
    }
    SetTexts();
}

void KAPPA_ProfileSettingsEditingAutoPostingCell::viewWillAppear(bool animated) {
    KAPPA_ProfileSettingsEditingCell::viewWillAppear(animated);
    SetTexts();
}

// The boxes are independent, so any combination can be on, unlike the rows with two choices. The
// change is reported after the switch, so the delegate reads the new state.
void KAPPA_ProfileSettingsEditingAutoPostingCell::Toggle(const std::shared_ptr<UI::Button>& button) {
    if (button) button->SetSelected(!button->IsSelected());
    Modified();
}

// Age.

KAPPA_ProfileSettingsEditingAgeCell::KAPPA_ProfileSettingsEditingAgeCell(SocialContext& context)
    : KAPPA_ProfileSettingsEditingCell(context, getIBIdentifier()) {
    Outlet("mTextFieldView", mTextFieldView);
    Outlet("mDateOfBirthLblView", mDateOfBirthLblView);
}

void KAPPA_ProfileSettingsEditingAgeCell::SetTexts() { SetText(mDateOfBirthLblView, Text(kTextDateOfBirth)); }

void KAPPA_ProfileSettingsEditingAgeCell::initialize() {
    KAPPA_ProfileSettingsEditingCell::initialize();
    SetTexts();
}

void KAPPA_ProfileSettingsEditingAgeCell::viewWillAppear(bool animated) {
    KAPPA_ProfileSettingsEditingCell::viewWillAppear(animated);
    SetTexts();
}

void KAPPA_ProfileSettingsEditingAgeCell::setMDelegate(KAPPA_ProfileSettingsEditingDelegate* delegate) {
    KAPPA_ProfileSettingsEditingCell::setMDelegate(delegate);
    // The base keeps the delegate for reports and saves; the field needs it separately for its own
    // text events.
    if (mTextFieldView) mTextFieldView->SetDelegate(delegate);
}

// Display name.

KAPPA_ProfileSettingsEditingDisplayNameCell::KAPPA_ProfileSettingsEditingDisplayNameCell(SocialContext& context)
    : KAPPA_ProfileSettingsEditingCell(context, getIBIdentifier()) {
    Outlet("mRealNameBtnView", mRealNameBtnView);
    Outlet("mUserNameBtnView", mUserNameBtnView);
    Outlet("mRealNameLblView", mRealNameLblView);
    Outlet("mUserNameLblView", mUserNameLblView);
    Outlet("mUserNameValueLblView", mUserNameValueLblView);
    Outlet("mtxfRealName", mtxfRealName);
    Action("realNameBtnPressed:", [this](UI::Control&) { realNameBtnPressed(); });
    Action("userNameBtnPressed:", [this](UI::Control&) { userNameBtnPressed(); });
}

void KAPPA_ProfileSettingsEditingDisplayNameCell::SetTexts() {
    SetText(mRealNameLblView, Text(kTextRealName));
    SetText(mUserNameLblView, Text(kTextUserName));
}

void KAPPA_ProfileSettingsEditingDisplayNameCell::initialize() {
    KAPPA_ProfileSettingsEditingCell::initialize();
    SetChoiceImages(mContext.GetApplication(), mRealNameBtnView, "form_deselected.png", "form_selected.png");
    SetChoiceImages(mContext.GetApplication(), mUserNameBtnView, "form_deselected.png", "form_selected.png");
    SetTexts();
}

void KAPPA_ProfileSettingsEditingDisplayNameCell::viewWillAppear(bool animated) {
    KAPPA_ProfileSettingsEditingCell::viewWillAppear(animated);
    SetTexts();
}

void KAPPA_ProfileSettingsEditingDisplayNameCell::setMDelegate(KAPPA_ProfileSettingsEditingDelegate* delegate) {
    KAPPA_ProfileSettingsEditingCell::setMDelegate(delegate);
    // Needs the field to be bound already, so the delegate is set after the nib is loaded.
    if (mtxfRealName) mtxfRealName->SetDelegate(delegate);
}

// 0 chooses the real name and 1 the user name. The type is stored as given, even when it matches
// neither button.
void KAPPA_ProfileSettingsEditingDisplayNameCell::setDisplayName(int32_t type) {
    mDisplayName = type;
    Select(mRealNameBtnView, type == 0);
    Select(mUserNameBtnView, type == 1);
    Modified();
}

void KAPPA_ProfileSettingsEditingDisplayNameCell::setRealName(const std::string& name) {
    // Keeps the name as it was set, apart from the field's text, which the user can change.
    mRealName = name;
    if (mtxfRealName) mtxfRealName->SetText(name);
}

// The user name is shown in a label, so it can be chosen as the display name here but not edited.
void KAPPA_ProfileSettingsEditingDisplayNameCell::setUserName(const std::string& name) { SetText(mUserNameValueLblView, name); }

// Just gives up the field's focus: no change is reported and the delegate is not called.
void KAPPA_ProfileSettingsEditingDisplayNameCell::hideKeyboard(UI::TableView*) {
    if (mtxfRealName) mtxfRealName->ResignFirstResponder();
}

}  // namespace QZ::Social
