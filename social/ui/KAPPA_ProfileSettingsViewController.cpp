/*
 * Runs a table of profile settings in which one row at a time opens for editing, is sent to the
 * server and closes again. Two records carry the data: mMyProfile is what the closed rows show,
 * and mTempModificationProfile is a separate copy that the open cell writes into through
 * cellModified. SaveRow turns the working copy into a request, and the answer comes back as a
 * notification that either takes the copy into the shown profile or puts the earlier values back.
 * After a save that failed or was abandoned, mServerValuesUnknown makes the screen read the
 * profile again before another row opens. Observers are added before each request goes out, so an
 * answer given at once is not missed.
 */
#include "social/ui/KAPPA_ProfileSettingsViewController.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <functional>

#include "platform/foundation/FoundationContext.h"
#include "platform/shell/Screen.h"
#include "social/core/IdentityRecords.h"
#include "social/data/KAPPA_StringManager.h"
#include "social/data/KAPPA_Utilities.h"
#include "social/ui/KappaOutcome.h"

namespace QZ::Social {

namespace {

// These numbers are string ids, turned into the shown language's text by Text() or passed on by id
// to ShowError and ShowOutcomeNotKnown.
constexpr int32_t kTextBack = 31;                    // "KAPPA_PROFILE_SETTINGS_BACK_STR"
constexpr int32_t kTextErrorTitle = 78;              // "KAPPA_ERROR_ERROR_TITLE_STR"
constexpr int32_t kTextOk = 161;                     // "KAPPA_LOGIN_OK_STR"
constexpr int32_t kTextMale = 143;                   // "KAPPA_PROFILE_SETTINGS_MALE_STR"
constexpr int32_t kTextFemale = 88;                  // "KAPPA_PROFILE_SETTINGS_FEMALE_STR"
constexpr int32_t kTextTabTitle = 209;               // "KAPPA_PROFILE_SETTINGS_TAB_STR"
constexpr int32_t kTextSaving = 235;                 // "KAPPA_PROFILE_SETTINGS_SAVING_STR"
constexpr int32_t kTextPasswordInvalid = 392;        // "KAPPA_ERROR_PASSWORD_INVALID_STR"
constexpr int32_t kTextFacebookMapped = 396;         // "KAPPA_ERROR_FACEBOOK_ACCOUNT_ALREADY_MAPPED_STR"
constexpr int32_t kTextFacebookAlreadyTied = 408;    // "KAPPA_PROFILE_ERROR_FACEBOOK_ALREADY_TIED_STR"
constexpr int32_t kTextLogIntoFacebook = 412;        // "KAPPA_ERROR_LOG_INTO_FACEBOOK_STR"
constexpr int32_t kTextFacebookFailed = 407;         // "KAPPA_PROFILE_ERROR_FACEBOOK_STR"
constexpr int32_t kTextRealNameTooLong = 415;        // "KAPPA_ERROR_REAL_NAME_TOO_LONG"
constexpr int32_t kTextRealNameInvalid = 416;        // "KAPPA_ERROR_REAL_NAME_INVALID_CHARACTERS"
constexpr int32_t kTextPrivacyVisibilityOnly = 425;  // "KAPPA_ERROR_PRIVACY_PROFILE_PART_STR"
constexpr int32_t kTextPrivacyEmailOnly = 426;       // "KAPPA_ERROR_PRIVACY_EMAIL_PART_STR"

// The rows' titles, in row order.
constexpr std::array<int32_t, 9> kRowTitles = {210, 73, 151, 216, 107, 146, 184, 83, 380};
// The rows' heights while edited (the avatar chooser's depends on the gallery).
constexpr std::array<double, 9> kEditingHeights = {106, 111, 0, 95, 83, 95, 170, 136, 136};
// Heights of closed rows; HeightForRow uses kEditingHeights or the avatar chooser's own figure for
// the open one.
constexpr double kRowHeight = 45, kAvatarRowHeight = 63;
// The landscape layout's screen height.
constexpr double kLandscapeScreenHeight = 320;

// Notification types: the first answers a save, the second a profile fetch. Each has its own
// observer, so one can be dropped while the other still listens.
constexpr int32_t kDMSaveSettings = 17;
constexpr int32_t kDMProfile = 9;
constexpr int32_t kTextLoading = 136;                // "KAPPA_PROFILE_SETTINGS_LOADING_STR"
// Key in the notification's user info under which the answer to a save is found.
constexpr const char* kSaveCall = "saveProfileSettings:values:";
// Request types of a save.
constexpr int32_t kTypePassword = 0, kTypeAvatar = 1, kTypeRealName = 2, kTypeGender = 4, kTypeEmail = 6,
                  kTypeMobile = 7, kTypePrivacy = 8, kTypeFacebook = 9, kTypeNewsPosting = 12;
// Counted in UTF-16 units and applied to the first and the last name separately, not to the two
// together.
constexpr size_t kMaxNameLength = 64;
// Server failures shown with their own text.
constexpr int32_t kFacebookAlreadyMapped = -20020;
constexpr int32_t kRealNameTooLong = -20086;

std::string Decimal(int32_t value) { return std::to_string(value); }

// Cuts blanks at both ends and keeps those inside: "  Ann Lee " has its first letter at 2 and its
// last at 8, so 7 characters are taken, "Ann Lee". Text made only of blanks gives an empty string,
// and past that check the second search must find something.
std::string Trimmed(const std::string& text) {
    const char* blanks = " \t\n\r\v\f";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// A copy with its own profile record, so edits reach nobody else's until they are taken.
std::shared_ptr<KAPPA_MyProfile> Copy(const KAPPA_MyProfile& profile) {
    return std::static_pointer_cast<KAPPA_MyProfile>(profile.clone());
}

// The names, gender and number live in the profile record, which the user's fields follow.
void SetPersonal(KAPPA_MyProfile& profile, const std::function<void(OptText&, OptText&, int32_t&, OptText&)>& edit) {
    // The edit runs once on the profile's own fields and again on the record when there is one. A
    // callback must therefore give the same result twice: it may copy what it captured but not
    // move from it.
    edit(profile.first_name, profile.last_name, profile.gender, profile.mobileNumber);
    if (IdentityUserProfile* record = profile.profile().get())
        edit(record->first_name, record->last_name, record->gender, record->mobileNumber);
}

// The table's own empty cells (rows asked before there was a profile) are not ours.
bool IsSettingsCell(const UI::TableViewCell& cell) {
    // Only the beginning of the class name is compared, so the plain, image and editing cells of
    // this screen all match.
    return std::strncmp(cell.ClassName(), "KAPPA_ProfileSettings", std::strlen("KAPPA_ProfileSettings")) == 0;
}

// Hands out a recycled cell when the table has one of exactly this class, and a new one otherwise.
// The class name is compared because the cast that follows checks nothing itself; a cell of
// another class under the same identifier is passed over.
template <class Cell>
std::shared_ptr<Cell> Dequeue(SocialContext& context, UI::TableView& table) {
    std::shared_ptr<UI::TableViewCell> reused = table.DequeueReusableCell(Cell::getIBIdentifier());
    if (reused && std::strcmp(reused->ClassName(), Cell::kClassName) == 0) return std::static_pointer_cast<Cell>(reused);
    return KAPPA_TableViewCell::createCell<Cell>(context);
}

}  // namespace

KAPPA_ProfileSettingsViewController::KAPPA_ProfileSettingsViewController(SocialContext& context,
                                                                         UI::Application& application,
                                                                         ISocialCore& core, KAPPA_DataManager& broker,
                                                                         KAPPA_PopupMessageManager* popups,
                                                                         IKappaScreenRoot* root)
    : KAPPAUIViewController(context, application, "KAPPA_ProfileSettingsViewController"), mCore(core),
      mBroker(broker), mpPopups(popups), mRoot(root) {
    // The names must match those in the interface description, which is how the views and button
    // events reach this object. Until they are connected the views are null, which is why the
    // methods below test them before use.
    mBindings.Outlet("mMainTableView", mMainTableView);
    mBindings.Outlet("mContentView", mContentView);
    mBindings.Outlet("m_BackView", m_BackView);
    mBindings.Outlet("m_PageTitle", m_PageTitle);
    mBindings.Action("backBtnPressed:", [this](UI::Control&) { backBtnPressed(); });
    mBindings.Action("backTouchDown:", [this](UI::Control&) { backTouchDown(); });
    mBindings.Action("backTouchUp:", [this](UI::Control&) { backTouchUp(); });
}

KAPPA_ProfileSettingsViewController::~KAPPA_ProfileSettingsViewController() {
    // The observers hold callbacks that capture this object, so they must go before it does.
    App().Foundation().Notifications().RemoveObservers(this);
    // A password typed but not yet sent still sits in the working copy, so its characters are
    // wiped, not just released.
    if (mTempModificationProfile && mTempModificationProfile->mPassword) WipeSecret(*mTempModificationProfile->mPassword);
    // Cells kept by the table must not call a screen that is gone: the view goes with the screen.
    if (mMainTableView) {
        mMainTableView->SetDataSource(nullptr);
        mMainTableView->SetDelegate(nullptr);
    }
    if (IsViewLoaded()) GetView()->RemoveFromSuperview();
}

bool KAPPA_ProfileSettingsViewController::IsLandscape() { return mContext.sharedUniversalUtilities().isLandscape(); }

// Keeps the caller's object itself, so a save that is accepted later is written into that same
// shared profile. The working copy is cut loose from it at once. A null profile gives an empty
// working record, which lets CellForRow draw rows before real values are there.
void KAPPA_ProfileSettingsViewController::setMMyProfile(std::shared_ptr<KAPPA_MyProfile> profile) {
    mMyProfile = std::move(profile);
    mTempModificationProfile = mMyProfile ? Copy(*mMyProfile) : std::make_shared<KAPPA_MyProfile>();
}

// Loading and layout.

void KAPPA_ProfileSettingsViewController::ViewDidLoad() {
    KAPPAUIViewController::ViewDidLoad();
    if (!mMainTableView) return;
    mMainTableView->SetDataSource(this);
    mMainTableView->SetDelegate(this);
    const int32_t mode = UIMode();
    // Room is taken off the table's bottom in mode 1 and in mode 3 held sideways. In mode 3
    // resetFrames later sets a whole new frame, so nothing adds up there.
    if (mode == 1 || (mode == 3 && IsLandscape())) {
        UI::Rect frame = mMainTableView->Frame();
        frame.size.height -= 58;
        mMainTableView->SetFrame(frame);
    }
}

// Puts the screen in its starting state: scrolling back on, no keyboard shift remembered and no
// text field type chosen. The frames come last because resetFrames may close an edited row and
// reload the table.
void KAPPA_ProfileSettingsViewController::ViewWillAppear(bool animated) {
    // DidBeginEditing turns scrolling off; if the screen went away with a field still active, it
    // would otherwise stay off.
    if (mMainTableView) mMainTableView->SetScrollEnabled(true);
    if (m_PageTitle) m_PageTitle->SetText(Text(kTextTabTitle));
    if (mMainTableView)
        for (const UI::IndexPath& path : mMainTableView->IndexPathsForVisibleRows())
            if (UI::TableViewCell* cell = mMainTableView->CellForRow(path); cell && IsSettingsCell(*cell))
                static_cast<KAPPA_TableViewCell*>(cell)->viewWillAppear(true);
    PlaceBackButton(false);
    // Tells the next set-up of the password cell to empty it, so text from an earlier visit is not
    // shown again.
    resetPassword = true;
    mJumpToContentOffset = false;
    mCurrentTextFieldType = kTextNone;
    // Read again at each appearance, as the broker's gallery may have been replaced since; it may
    // also be null, which counts as no avatars.
    mAvatarGallery = mBroker.avatarGallery;
    KAPPAUIViewController::ViewWillAppear(animated);
    resetFrames();
    FitTableToScreen(mContentView.get(), mMainTableView.get());
}

// Starts with no row open. The reload has to follow the reset, because CellForRow and HeightForRow
// both look at mCurrentEditingRow. If an earlier save left the values in doubt, they are fetched
// now, with no row to open afterwards.
void KAPPA_ProfileSettingsViewController::openingView() {
    KAPPAUIViewController::openingView();
    mCurrentEditingRow.reset();
    reloadData();
    if (mMainTableView && mMainTableView->ContentOffset().y > 0) mMainTableView->SetContentOffset({0, -6});
    if (mServerValuesUnknown) RefreshFromServer(std::nullopt);
}

// Stops listening for both kinds of answer, so one that arrives after the screen closed changes
// nothing here. The requests themselves are not cancelled.
void KAPPA_ProfileSettingsViewController::closingView() {
    KAPPAUIViewController::closingView();
    if (mpPopups) mpPopups->closePopupMessage();
    StopWaitingForSave();
    StopRefreshing();
}

// Asks the server for the current user's profile behind a loading popup. The row, if given, is the
// one the person wanted to edit; it is kept in mRowAfterRefresh and opened once a good answer is
// in. With no current user nothing starts and the values stay unknown.
void KAPPA_ProfileSettingsViewController::RefreshFromServer(std::optional<UI::IndexPath> row) {
    const std::shared_ptr<SocialUser> me = mCore.VELD_GetNimbusCurrentUser();
    if (!me) return;
    mRowAfterRefresh = row;
    mRefreshing = true;
    App().Foundation().Notifications().AddObserver(this, KAPPA_DataManager::getNotificationTypeAsString(kDMProfile),
                                                   [this](const Fdn::Notification& n) { handleProfileRefreshed(n); });
    // Shown first, so an answer given at once closes it.
    if (mpPopups) mpPopups->showPopupLoadingMessage(Text(kTextLoading), this);
    mBroker.fetchProfileBatch(me);
}

// Forgets the waiting row as well as the observer, so a caller that still needs the row must copy
// it first, as handleProfileRefreshed does.
void KAPPA_ProfileSettingsViewController::StopRefreshing() {
    App().Foundation().Notifications().RemoveObservers(this, KAPPA_DataManager::getNotificationTypeAsString(kDMProfile));
    mRefreshing = false;
    mRowAfterRefresh.reset();
}

// Takes the fetched profile as the new shown values and makes a fresh working copy from it. On
// failure it returns before mServerValuesUnknown is cleared, so the wanted row stays shut and the
// next attempt to edit asks the server again.
void KAPPA_ProfileSettingsViewController::handleProfileRefreshed(const Fdn::Notification& notification) {
    // Copied before StopRefreshing, which empties mRowAfterRefresh.
    const std::optional<UI::IndexPath> row = mRowAfterRefresh;
    StopRefreshing();
    if (mpPopups) mpPopups->closePopupMessage();
    // The server still silent (its failure is told by the root): the broker's record is no answer,
    // and the values stay unknown.
    const auto fetched = notification.mUserInfo["fetchUserProfile"].As<KAPPA_MyProfile>(KAPPA_MyProfile::kClassName);
    if (!fetched || KAPPA_DataManager::serverErrorTold(notification.mUserInfo)) return;
    mServerValuesUnknown = false;
    // Without a shown profile the fetched object itself is adopted. Otherwise the values are
    // copied into the existing object, so others holding that pointer see them too, and the copy
    // is skipped when both are the same object.
    if (!mMyProfile) mMyProfile = fetched;
    else if (mMyProfile != fetched) mMyProfile->initFromOtherProfile(*fetched);
    mTempModificationProfile = Copy(*mMyProfile);
    if (row) OpenRow(*row);
    else reloadData();
}

void KAPPA_ProfileSettingsViewController::resumingView() {
    if (mCurrentEditingCell) mCurrentEditingCell->hideKeyboard(mMainTableView.get());
}

void KAPPA_ProfileSettingsViewController::orientationChanged() {
    KAPPAUIViewController::orientationChanged();
    resetFrames();
}

// Applies only to mode 3, where the table has a fixed size for each orientation: 320 by 281
// sideways and 320 by 339 upright. An open row is closed, which drops edits that were not saved.
// The frame is then written to the log between two rulers.
void KAPPA_ProfileSettingsViewController::resetFrames() {
    if (UIMode() != 3 || !mMainTableView) return;
    mMainTableView->SetFrame(UI::Rect::Make(0, 0, 320, IsLandscape() ? 281 : 339));
    if (mCurrentEditingRow) LeaveEditedRow();
    const UI::Rect frame = mMainTableView->Frame();
    char line[160];
    std::snprintf(line, sizeof line, "| KAPPA_ProfileSettingsViewController - mMainTableView.frame = (%.2f, %.2f) (%.2f, %.2f)",
                  frame.origin.x, frame.origin.y, frame.size.width, frame.size.height);
    const std::string ruler = "|" + std::string(80, '-');
    mCore.CoreMainLog(ruler);
    mCore.CoreMainLog(line);
    mCore.CoreMainLog(ruler);
}

// Redraws the rows and, in mode 2, makes the surrounding views as tall as the table's content. The
// reload comes first because the content's height depends on which row is open.
void KAPPA_ProfileSettingsViewController::reloadData() {
    if (mMainTableView) mMainTableView->ReloadData();
    if (UIMode() != 2 || !mRoot || !mMainTableView || !mContentView) return;
    // With the content at y 20 and a bar of 44, top is 64. A table 500 high asks the root for 564;
    // should the root answer 700, the content becomes 636 high and the whole view 656, which is
    // the 20 above the content plus 636. The root's answer is what counts, not the height asked
    // for.
    const double top = mContentView->Frame().origin.y + mRoot->getNavBarHeight();
    const double bottom = mRoot->resizeBGImage(top + mMainTableView->ContentSize().height);
    UI::Rect content = mContentView->Frame();
    content.size.height = bottom - top;
    mContentView->SetFrame(content);
    UI::Rect table = mMainTableView->Frame();
    // The table fills the content view from its top, so its y is set to 0 while its x and width
    // are kept.
    mMainTableView->SetFrame(UI::Rect::Make(table.origin.x, 0, table.size.width, bottom - top));
    if (IsViewLoaded()) {
        UI::Rect view = GetView()->Frame();
        view.size.height = bottom - mRoot->getNavBarHeight();
        GetView()->SetFrame(view);
    }
}

// Replaces the back button with one drawn pressed or released. When there is no utilities object
// it returns before anything is removed, so the button already there stays.
void KAPPA_ProfileSettingsViewController::PlaceBackButton(bool pressed) {
    KAPPA_Utilities* utilities = mContext.sharedUtilities();
    if (!m_BackView || !utilities) return;
    // Loops over a copy of the list, because each removal changes the view's own list of children.
    for (const auto& child : std::vector<std::shared_ptr<UI::View>>(m_BackView->Subviews())) child->RemoveFromSuperview();
    const UI::Size size = m_BackView->Frame().size;
    if (auto button = utilities->getBackButton(Text(kTextBack), UI::Rect::Make(0, 0, size.width, size.height), pressed))
        m_BackView->AddSubview(button);
}

// Rows.

std::string KAPPA_ProfileSettingsViewController::RealName() const {
    const KAPPA_MyProfile& profile = *mTempModificationProfile;
    const std::string first = Trimmed(profile.first_name.value_or(""));
    std::string name = first.empty() ? std::string() : first;
    if (!Trimmed(profile.last_name.value_or("")).empty()) name += " " + *profile.last_name;
    return name;
}

// Gives the text a closed row shows beside its title, or nothing for rows without one, such as
// privacy or the avatar. It reads the working copy, so an open row shows what has been typed so
// far.
std::optional<std::string> KAPPA_ProfileSettingsViewController::ValueOf(int32_t row) {
    const KAPPA_MyProfile& profile = *mTempModificationProfile;
    switch (row) {
        case kEmail: return profile.email;
        case kRealName: return RealName();
        case kGender:
            // Only 0 and 1 have a word; another value leaves the row blank, and SaveRow refuses to
            // send a 2.
            if (profile.gender == 0) return Text(kTextMale);
            if (profile.gender == 1) return Text(kTextFemale);
            return std::nullopt;
        case kMobile: return profile.mobileNumber;
        // A fixed mask, whatever the password's length and whether or not one has been typed.
        case kPassword: return std::string("******");
        default: return std::nullopt;
    }
}

// Picks the cell class for a row. Closed rows need two classes, with or without a picture; an open
// row gets the class for its setting, and the real name and mobile number share the text cell.
// SetUpEditingCell and cellModified cast by the same row numbers, so a new row must be added in
// all three.
std::shared_ptr<KAPPA_ProfileSettingsEditCell> KAPPA_ProfileSettingsViewController::MakeCell(UI::TableView& table,
                                                                                           int32_t row, bool editing) {
    if (!editing)
        return row == kAvatar ? std::shared_ptr<KAPPA_ProfileSettingsEditCell>(
                                    Dequeue<KAPPA_ProfileSettingsEditImageCell>(mContext, table))
                              : Dequeue<KAPPA_ProfileSettingsEditCell>(mContext, table);
    switch (row) {
        case kPrivacy: return Dequeue<KAPPA_ProfileSettingsEditingPrivacyCell>(mContext, table);
        case kEmail: return Dequeue<KAPPA_ProfileSettingsEditingEmailCell>(mContext, table);
        case kAvatar: return Dequeue<KAPPA_ProfileSettingsEditingImageCell>(mContext, table);
        case kGender: return Dequeue<KAPPA_ProfileSettingsEditingGenderCell>(mContext, table);
        case kPassword: return Dequeue<KAPPA_ProfileSettingsEditingPasswordCell>(mContext, table);
        case kFacebook: {
            auto cell = Dequeue<KAPPA_ProfileSettingsEditingFacebookCell>(mContext, table);
            // The Facebook cell needs the broker before SetUpEditingCell asks it to check the
            // login state.
            if (cell) cell->setBroker(&mBroker);
            return cell;
        }
        case kNewsPosting: return Dequeue<KAPPA_ProfileSettingsEditingAutoPostingCell>(mContext, table);
        default: return Dequeue<KAPPA_ProfileSettingsEditingTextCell>(mContext, table);
    }
}

// Fills an open cell from the working copy. Its casts are unchecked and rely on MakeCell having
// been called for the same row with editing on. For the text rows it also sets
// mCurrentTextFieldType, from which ShouldChangeCharacters takes its length limit.
void KAPPA_ProfileSettingsViewController::SetUpEditingCell(KAPPA_ProfileSettingsEditCell& cell, int32_t row) {
    KAPPA_MyProfile& profile = *mTempModificationProfile;
    switch (row) {
        case kPrivacy: static_cast<KAPPA_ProfileSettingsEditingPrivacyCell&>(cell).setPrivacy(profile.getPrivacy()); break;
        case kEmail:
            // The cell's choice is 0 for discoverable and 2 for not. On the way back cellModified
            // takes 0 as discoverable and everything else as not.
            static_cast<KAPPA_ProfileSettingsEditingEmailCell&>(cell).setEmailPrivacy(profile.emailDiscoverable ? 0 : 2);
            break;
        case kAvatar: {
            auto& chooser = static_cast<KAPPA_ProfileSettingsEditingImageCell&>(cell);
            // The chooser may be a recycled cell that still holds its pictures, and adding to
            // those would show each avatar twice.
            chooser.removeAvatars();
            if (mAvatarGallery)
                for (const auto& avatar : mAvatarGallery->avatars) chooser.addAvatar(avatar);
            break;
        }
        case kRealName:
        case kMobile: {
            const bool name = row == kRealName;
            static_cast<KAPPA_ProfileSettingsEditingTextCell&>(cell).setKeyboardType(name ? 1 : 2);
            mCurrentTextFieldType = name ? kTextRealName : kTextMobile;
            break;
        }
        case kGender: static_cast<KAPPA_ProfileSettingsEditingGenderCell&>(cell).setGender(profile.gender); break;
        case kPassword: {
            mCurrentTextFieldType = kTextPassword;
            auto& password = static_cast<KAPPA_ProfileSettingsEditingPasswordCell&>(cell);
            // The first set-up after the screen appears empties the cell. Later reloads keep what
            // was typed and only draw the validity marks again.
            if (resetPassword) {
                resetPassword = false;
                password.resetCell();
                break;
            }
            const std::string text = password.passwordText();
            if (text.empty()) {
                password.hideValidImages();
                break;
            }
            const size_t length = UI::Utf16Length(text);
            // Length is tested before blanks: "a b" has 3 units and gives 1, "ab cd" has 5 and
            // gives 2, and "abcd" gives 0. Both 4 and 16 are accepted.
            password.setPasswordValidity(length < 4 || length > 16 ? 1 : text.find(' ') != std::string::npos ? 2 : 0);
            const std::string confirm = password.confirmText();
            const size_t confirmLength = UI::Utf16Length(confirm);
            // A mismatch (3) goes before a bad length (1). "abc" typed in both fields matches but
            // is too short, so it gives 1.
            password.setConfirmPasswordValidImage(confirm != text ? 3 : confirmLength < 4 || confirmLength > 16 ? 1 : 0);
            break;
        }
        case kFacebook: {
            auto& facebook = static_cast<KAPPA_ProfileSettingsEditingFacebookCell&>(cell);
            facebook.checkLogInState();
            facebook.setSearchableFetched(profile.facebookDiscoverable);
            // The fetched value is passed on as it is, but the choice itself shows 0 while nobody
            // is logged in to Facebook.
            facebook.setSearchable(mBroker.isFBLoggedIn() ? profile.facebookDiscoverable : 0);
            break;
        }
        case kNewsPosting: {
            auto& posting = static_cast<KAPPA_ProfileSettingsEditingAutoPostingCell&>(cell);
            for (const auto& [button, on] : {std::pair{posting.mButScores, profile.scoresNewsEnabled},
                                             std::pair{posting.mButAchievements, profile.achievementsNewsEnabled},
                                             std::pair{posting.mButGamesPlayed, profile.gamesPlayedNewsEnabled}})
                if (button) button->SetSelected(on);
            break;
        }
        default: break;
    }
}

// Builds one row: choose the cell, give it title and value, load the editor if the row is open,
// then connect the delegate and path. A row out of range, or one asked for before there is a
// working copy, gets null.
std::shared_ptr<UI::TableViewCell> KAPPA_ProfileSettingsViewController::CellForRow(UI::TableView& table,
                                                                                  UI::IndexPath path) {
    if (path.row < 0 || path.row >= kRowCount || !mTempModificationProfile) return nullptr;
    const int32_t row = path.row;
    const bool editing = mCurrentEditingRow && mCurrentEditingRow->row == row;
    // Closing a row only clears mCurrentEditingRow; the cell is let go here, at the reload that
    // must follow.
    if (!mCurrentEditingRow) mCurrentEditingCell.reset();
    std::shared_ptr<KAPPA_ProfileSettingsEditCell> cell = MakeCell(table, row, editing);
    if (!cell) return nullptr;
    // A recycled cell may hold another row's value, so it is emptied before the new title goes in.
    cell->setValue(std::nullopt);
    cell->setTitle(Text(kRowTitles[size_t(row)]));
    cell->setValue(ValueOf(row));
    if (row == kAvatar) {
        const std::shared_ptr<IdentityAvatar>& avatar = mTempModificationProfile->avatar;
        if (avatar && avatar->imageUrl) {
            if (editing) static_cast<KAPPA_ProfileSettingsEditingImageCell&>(*cell).setIcon(*avatar->imageUrl);
            else static_cast<KAPPA_ProfileSettingsEditImageCell&>(*cell).setIcon(*avatar->imageUrl);
        }
    }
    if (editing) SetUpEditingCell(*cell, row);
    cell->setMDelegate(this);
    cell->mIndexPath = path;
    cell->viewWillAppear(false);
    // Kept so that keyboard handling, the save's answer and leaving the row can reach the open
    // cell without searching the table. Each class MakeCell returns for an open row derives from
    // the type cast to here.
    if (editing) mCurrentEditingCell = std::static_pointer_cast<KAPPA_ProfileSettingsEditingCell>(cell);
    return cell;
}

// Must agree with CellForRow on which row is open, since the table lays rows out from these
// heights. The open avatar row grows with the number of avatars in the gallery, and a missing
// gallery counts as 0.
double KAPPA_ProfileSettingsViewController::HeightForRow(UI::TableView&, UI::IndexPath path) {
    if (mCurrentEditingRow && mCurrentEditingRow->row == path.row && path.row >= 0 && path.row < kRowCount) {
        if (path.row != kAvatar) return kEditingHeights[size_t(path.row)];
        return KAPPA_ProfileSettingsEditingImageCell::getNewHeight(
            mAvatarGallery ? int32_t(mAvatarGallery->avatars.size()) : 0);
    }
    return path.row == kAvatar ? kAvatarRowHeight : kRowHeight;
}

// Scrolling is off while a text field is being edited, so that state doubles as the sign of an
// open keyboard. A tap then only closes the keyboard, and the row is not selected.
bool KAPPA_ProfileSettingsViewController::ShouldSelectRow(UI::TableView& table, UI::IndexPath) {
    if (table.IsScrollEnabled()) return true;
    if (mCurrentEditingCell) mCurrentEditingCell->hideKeyboard(&table);
    return false;
}

// Editing.

void KAPPA_ProfileSettingsViewController::editSetting(const UI::IndexPath& path) {
    // The path may be the pressed cell's own, which the reload hands to another row.
    const UI::IndexPath row = path;
    // A refresh is already on its way and will replace the working copy, so edits started now
    // would be lost.
    if (mRefreshing) return;
    // Editing would start from values the server may not have. The row is handed along and opens
    // when the fetch succeeds.
    if (mServerValuesUnknown) return RefreshFromServer(row);
    OpenRow(row);
}

// Opens a row for editing on a fresh copy of the shown profile, so edits left from another row are
// dropped. The table is reloaded before the row is measured, because opening it changes its
// height.
void KAPPA_ProfileSettingsViewController::OpenRow(const UI::IndexPath& row) {
    mCurrentEditingRow = row;
    if (mMyProfile) mTempModificationProfile = Copy(*mMyProfile);
    reloadData();
    if (!mMainTableView) return;
    // The row in the middle of the table.
    const UI::Rect rect = mMainTableView->RectForRow(row);
    // A row from 180 to 275 has its middle at 227.5; in a table 339 high, half of which is 169.5,
    // the offset becomes 58.
    mMainTableView->SetContentOffset({0, rect.MidY() - mMainTableView->Frame().size.height / 2});
}

// A checked cast: null unless the cell's class name is exactly that of Cell. Callers skip their
// work on null, so a cell that does not fit its row changes nothing.
template <class Cell>
Cell* KAPPA_ProfileSettingsViewController::EditingCell(KAPPA_ProfileSettingsEditingCell& cell) {
    return std::strcmp(cell.ClassName(), Cell::kClassName) == 0 ? static_cast<Cell*>(&cell) : nullptr;
}

// Carries what the open cell holds into the working copy; the shown profile is not touched until a
// save is accepted. The cell's own row decides which field is written, and a mismatch with the
// open row is logged but does not stop it.
void KAPPA_ProfileSettingsViewController::cellModified(KAPPA_ProfileSettingsEditingCell& cell) {
    if (!mTempModificationProfile) return;
    const int32_t row = cell.mIndexPath.row;
    if (!mCurrentEditingRow || mCurrentEditingRow->row != row)
        mCore.CoreMainLog("ProfileSettingsViewController::cellModified, currentEditingRow does not match cellRow!");
    KAPPA_MyProfile& profile = *mTempModificationProfile;
    switch (row) {
        case kPrivacy:
            if (auto* privacy = EditingCell<KAPPA_ProfileSettingsEditingPrivacyCell>(cell))
                profile.setPrivacy(privacy->getPrivacy());
            break;
        case kEmail:
            if (auto* email = EditingCell<KAPPA_ProfileSettingsEditingEmailCell>(cell))
                profile.emailDiscoverable = email->getEmailPrivacy() == 0;
            break;
        case kAvatar:
            if (auto* chooser = EditingCell<KAPPA_ProfileSettingsEditingImageCell>(cell))
                if (auto avatar = chooser->getSelectedAvatar()) profile.avatar = avatar;
            break;
        case kRealName:
            if (auto* text = EditingCell<KAPPA_ProfileSettingsEditingTextCell>(cell)) {
                const std::string name = Trimmed(text->getValue());
                // Splits at the first space only: "Anna Maria Lee" becomes "Anna" and "Maria Lee".
                // A single word is all first name, and the last name is then set to an empty
                // string.
                const size_t blank = name.find(' ');
                SetPersonal(profile, [&](OptText& first, OptText& last, int32_t&, OptText&) {
                    first = name.substr(0, blank);
                    last = blank == std::string::npos ? std::string() : name.substr(blank + 1);
                });
            }
            break;
        case kGender:
            if (auto* gender = EditingCell<KAPPA_ProfileSettingsEditingGenderCell>(cell)) {
                const int32_t chosen = gender->getGender();
                SetPersonal(profile, [&](OptText&, OptText&, int32_t& value, OptText&) { value = chosen; });
            }
            break;
        case kMobile:
            if (auto* text = EditingCell<KAPPA_ProfileSettingsEditingTextCell>(cell)) {
                KAPPA_Utilities* utilities = mContext.sharedUtilities();
                const std::string number = text->getValue();
                // Falls back to the number as typed when there is no utilities object or the
                // formatter gives nothing.
                const std::string formatted =
                    (utilities ? utilities->formatPhoneNumber(number) : std::nullopt).value_or(number);
                SetPersonal(profile, [&](OptText&, OptText&, int32_t&, OptText& mobile) { mobile = formatted; });
            }
            break;
        case kPassword:
            if (auto* password = EditingCell<KAPPA_ProfileSettingsEditingPasswordCell>(cell)) {
                // The earlier characters are wiped before the new text takes their place, since
                // assigning alone does not promise to erase them.
                if (profile.mPassword) WipeSecret(*profile.mPassword);
                profile.mPassword = password->passwordText();
            }
            break;
        case kFacebook:
            if (auto* facebook = EditingCell<KAPPA_ProfileSettingsEditingFacebookCell>(cell))
                profile.facebookDiscoverable = facebook->getSearchable();
            break;
        case kNewsPosting:
            if (auto* posting = EditingCell<KAPPA_ProfileSettingsEditingAutoPostingCell>(cell)) {
                auto on = [](const std::shared_ptr<UI::Button>& button) { return button && button->IsSelected(); };
                profile.scoresNewsEnabled = on(posting->mButScores);
                profile.achievementsNewsEnabled = on(posting->mButAchievements);
                profile.gamesPlayedNewsEnabled = on(posting->mButGamesPlayed);
            }
            break;
        default: break;
    }
}

// Shows one message with a single OK button. A delegate of this object gets the button press in
// errorPopupClickedButtonAtIndex; some callers pass null instead. Without a popup manager nothing
// is shown.
void KAPPA_ProfileSettingsViewController::ShowError(int32_t message, KAPPA_PopupErrorDelegate* delegate) {
    if (mpPopups)
        mpPopups->showPopupErrorMessage(Text(kTextErrorTitle), Text(message), delegate, Text(kTextOk), std::nullopt, 1);
}

// The path is not used: what is saved is the open row, because the working copy holds that row's
// edits.
void KAPPA_ProfileSettingsViewController::saveCell(const UI::IndexPath&) {
    if (mCurrentEditingRow && mTempModificationProfile) SaveRow(mCurrentEditingRow->row);
}

// Checks the open row's value, packs it with its request type and sends it. Each refusal returns
// before the observer, the popup or mSavingRow is touched, so the row stays open with its text.
// The answer is handled in handleSaveProfileRetrieved.
void KAPPA_ProfileSettingsViewController::SaveRow(int32_t row) {
    KAPPA_MyProfile& profile = *mTempModificationProfile;
    Fdn::Dictionary values;
    int32_t type = 0;
    switch (row) {
        case kPrivacy:
            type = kTypePrivacy;
            values.Set("privacy", Decimal(profile.getPrivacy()));
            break;
        case kEmail:
            type = kTypeEmail;
            values.Set("emailDiscoverable", Decimal(profile.emailDiscoverable ? 1 : 0));
            break;
        case kAvatar:
            type = kTypeAvatar;
            if (profile.avatar) values.Set("avatar", Fdn::Value(profile.avatar));
            break;
        case kRealName: {
            const std::string first = profile.first_name.value_or(""), last = profile.last_name.value_or("");
            // Length is checked before characters, so a name that fails both is reported as too
            // long. Exactly 64 units still pass.
            if (UI::Utf16Length(first) > kMaxNameLength || UI::Utf16Length(last) > kMaxNameLength)
                return ShowError(kTextRealNameTooLong, this);
            if (!KAPPA_Utilities::isValidRealnameCharacters(first) || !KAPPA_Utilities::isValidRealnameCharacters(last))
                return ShowError(kTextRealNameInvalid, this);
            type = kTypeRealName;
            // A first name that is present but empty is still sent, while an empty last name is
            // left out of the request.
            if (profile.first_name) values.Set("firstnameType", first);
            if (!last.empty()) values.Set("lastnameType", last);
            break;
        }
        case kGender:
            // No gender is chosen, so there is nothing to send and no message is shown.
            if (profile.gender == 2) return;
            type = kTypeGender;
            values.Set("gender", Decimal(profile.gender));
            break;
        case kMobile:
            type = kTypeMobile;
            values.Set("mobile", profile.mobileNumber.value_or(""));
            break;
        case kPassword:
            // An untouched or emptied password row ends here quietly, so an empty password is
            // never sent.
            if (!profile.mPassword || profile.mPassword->empty()) return;
            type = kTypePassword;
            values.Set("password", *profile.mPassword);
            break;
        case kFacebook:
            if (!mBroker.isFBLoggedIn()) return ShowError(kTextLogIntoFacebook, this);
            if (profile.facebookDiscoverable == 0) return ShowError(kTextFacebookAlreadyTied, this);
            type = kTypeFacebook;
            values.Set("fbDiscoverable", Decimal(profile.facebookDiscoverable));
            break;
        case kNewsPosting:
            type = kTypeNewsPosting;
            values.Set("scoresPosting", Decimal(profile.scoresNewsEnabled ? 1 : 0));
            values.Set("achievementsPosting", Decimal(profile.achievementsNewsEnabled ? 1 : 0));
            values.Set("gamesPlayedPosting", Decimal(profile.gamesPlayedNewsEnabled ? 1 : 0));
            break;
        default: return;
    }
    // Drops an observer left from an earlier save; with two of them, one answer would be handled
    // twice.
    StopWaitingForSave();
    App().Foundation().Notifications().AddObserver(this, KAPPA_DataManager::getNotificationTypeAsString(kDMSaveSettings),
                                                   [this](const Fdn::Notification& n) { handleSaveProfileRetrieved(n); });
    // What the shown profile goes back to when the server refuses the save.
    mSavedProfile = mMyProfile ? Copy(*mMyProfile) : nullptr;
    // Remembers which setting the answer belongs to, apart from mCurrentEditingRow, which can be
    // cleared while waiting. A value of -1 means no save is under way.
    mSavingRow = row;
    // Shown first, so an answer given at once closes it.
    if (mpPopups) mpPopups->showPopupLoadingMessage(Text(kTextSaving), this);
    mBroker.saveProfileSettings(type, values);
    // Sent: the new password is kept nowhere.
    WipeSecretValue(values, "password");
    if (profile.mPassword) WipeSecret(*profile.mPassword);
    profile.mPassword.reset();
}

void KAPPA_ProfileSettingsViewController::StopWaitingForSave() {
    App().Foundation().Notifications().RemoveObservers(this, KAPPA_DataManager::getNotificationTypeAsString(kDMSaveSettings));
}

// Settles a save in three steps: tell the person what went wrong, if anything did; bring the shown
// and working profiles in line with the outcome; then close the row or keep it open, and redraw.
// It listens for one answer only, so the observer goes first.
void KAPPA_ProfileSettingsViewController::handleSaveProfileRetrieved(const Fdn::Notification& notification) {
    StopWaitingForSave();
    const Fdn::Value& result = notification.mUserInfo[kSaveCall];
    const bool answered = result.IsArray();
    // The answer is an array whose first entry is the failure, null when the save was accepted.
    // For privacy a second entry may name the part that was made. Something other than an array
    // counts as not saved, with no failure to show.
    const Fdn::Value failure = answered && !result.GetArray().empty() ? result.GetArray().front() : Fdn::Value();
    const bool saved = answered && failure.IsNull();
    if (!saved) {
        int32_t known = 0;
        // A failure gets its own text only if it fits the row being saved: -20020 is a Facebook
        // account already mapped on the Facebook row, yet on the mobile row it falls through to
        // the more general messages.
        if (mSavingRow == kPassword && failure.IsString() && failure.String() == "passwordFailure") known = kTextPasswordInvalid;
        else if (mSavingRow == kFacebook && failure.IsNumber() && failure.IntValue() == kFacebookAlreadyMapped)
            known = kTextFacebookMapped;
        else if (mSavingRow == kRealName && failure.IsNumber() && failure.IntValue() == kRealNameTooLong)
            known = kTextRealNameTooLong;
        // The privacy save's two requests, one made and the other not (or not known): which
        // part was made is told, not a plain failure of the whole.
        int32_t part = 0;
        if (mSavingRow == kPrivacy && result.IsArray() && result.GetArray().size() > 1 && result.GetArray()[1].IsString()) {
            const std::string& made = result.GetArray()[1].String();
            if (made == KAPPA_DataManager::kPrivacyVisibilityMade) part = kTextPrivacyVisibilityOnly;
            else if (made == KAPPA_DataManager::kPrivacyEmailMade) part = kTextPrivacyEmailOnly;
        }
        // Refused (or never sent): not made, which the generic error says, the server's own
        // words going before it where it sent some; never "may have been made".
        const bool notMade =
            KAPPA_DataManager::refused(notification.mUserInfo) || KAPPA_DataManager::notSent(notification.mUserInfo);
        // The order matters: a failure with its own text wins, then a plain refusal, then a
        // half-made privacy save, then an unknown outcome, and last the generic error. The generic
        // one is held back when the server's own words have already been shown.
        if (known) ShowError(known, nullptr);
        else if (notMade && !part) {
            if (mpPopups && !KAPPA_DataManager::serverErrorTold(notification.mUserInfo)) mpPopups->showPopupErrorMessage(1);
        } else if (part && KAPPA_DataManager::outcomeNotKnown(notification.mUserInfo))
            ShowOutcomeNotKnown(mpPopups, mContext.sharedStringManager(), part);
        else if (part) ShowError(part, nullptr);
        else if (KAPPA_DataManager::outcomeNotKnown(notification.mUserInfo))
            // Sent and unanswered: the server may have made it (a password it cannot show).
            ShowOutcomeNotKnown(mpPopups, mContext.sharedStringManager(),
                                mSavingRow == kPassword ? kTextPasswordNotKnown : kTextChangeNotKnown);
        else if (mpPopups && !KAPPA_DataManager::serverErrorTold(notification.mUserInfo))
            mpPopups->showPopupErrorMessage(1);
    }
    if (mpPopups) mpPopups->closePopupMessage();
    // Set for a plain refusal too, so the profile is read again when the row is left.
    if (!saved) mServerValuesUnknown = true;
    // The cell's last word goes into the working copy before the shown profile is settled.
    if (mCurrentEditingCell) {
        mCurrentEditingCell->hideKeyboard(mMainTableView.get());
        // The typed password went with the request.
        if (auto* password = EditingCell<KAPPA_ProfileSettingsEditingPasswordCell>(*mCurrentEditingCell))
            password->resetCell();
    }
    if (mMyProfile && mTempModificationProfile) {
        // Only an accepted save changes the shown profile; a refused one leaves it as it was.
        if (saved) mMyProfile->initFromOtherProfile(*mTempModificationProfile);
        else if (mSavedProfile) mMyProfile->initFromOtherProfile(*mSavedProfile);
        // Whichever record was just copied in, the shown profile keeps no password.
        if (mMyProfile->mPassword) WipeSecret(*mMyProfile->mPassword);
        mMyProfile->mPassword.reset();
        // A failed save keeps its row open with what was typed, for another try (the server
        // can tell a setting saved twice); leaving the row reads the server's values.
        if (saved) mTempModificationProfile = Copy(*mMyProfile);
    }
    mSavedProfile.reset();
    mSavingRow = -1;
    // Cleared only after success, and before the reload, which then draws the row closed. After a
    // failure the reload draws the same row open again.
    if (saved) mCurrentEditingRow.reset();
    reloadData();
}

// Handles a cancel from either loading popup, as both the refresh and the save pass this object
// along; mRefreshing tells which one it was. A cancelled refresh leaves mServerValuesUnknown set,
// so the values are fetched again later.
void KAPPA_ProfileSettingsViewController::resultsLoadingCancelled() {
    if (mRefreshing) {
        StopRefreshing();
        mBroker.cancelAllPendingNetworkRequests();
        if (mpPopups) mpPopups->closePopupMessage();
        return;
    }
    // The save may still be made by the server, which the person is told.
    if (mSavingRow >= 0) {
        mServerValuesUnknown = true;
        // A password's words say which one to sign in with.
        ShowOutcomeNotKnown(mpPopups, mContext.sharedStringManager(),
                            mSavingRow == kPassword ? kTextPasswordNotKnown : kTextStoppedWaiting);
    }
    // The observer goes before the requests are cancelled, so whatever the cancelling reports is
    // not taken for the save's answer.
    StopWaitingForSave();
    mBroker.cancelAllPendingNetworkRequests();
    if (mpPopups) mpPopups->closePopupMessage();
    // An abandoned save was never confirmed: the shown profile keeps its saved values.
    if (mMyProfile && mSavedProfile) mMyProfile->initFromOtherProfile(*mSavedProfile);
    mSavedProfile.reset();
    mSavingRow = -1;
}

// The link stays "sign in"; without a word it would seem dead (no Facebook client on this platform).
void KAPPA_ProfileSettingsViewController::facebookLoginFailed() { ShowError(kTextFacebookFailed, this); }

// Whichever button was pressed, the popup just closes; the row behind it stays as it was.
bool KAPPA_ProfileSettingsViewController::errorPopupClickedButtonAtIndex(int32_t) {
    if (mpPopups) mpPopups->closePopupErrorMessage();
    return true;
}

// Closes the open row without saving and puts the shown profile's values back into the working
// copy. The row is cleared before the reload so that it is drawn closed and CellForRow lets go of
// its cell. A refresh follows if the values are in doubt and none is running yet.
void KAPPA_ProfileSettingsViewController::LeaveEditedRow() {
    if (mCurrentEditingCell) {
        mCurrentEditingCell->cancelEditingCell();
        if (UIMode() != 2) {
            // With this flag down, hideKeyboard() of this class leaves the table where it is
            // instead of going back to the offset saved for a row that is closing.
            mJumpToContentOffset = false;
            mCurrentEditingCell->hideKeyboard(mMainTableView.get());
        }
    }
    mCurrentEditingRow.reset();
    // What the closed rows show is the shown profile again; after a save whose outcome is not
    // known, as the server has it.
    if (mMyProfile) mTempModificationProfile = Copy(*mMyProfile);
    reloadData();
    if (mServerValuesUnknown && !mRefreshing) RefreshFromServer(std::nullopt);
}

// Works in two stages: with a row open the press only closes that row, and the next press leaves
// the screen. Either way the button is drawn released again.
void KAPPA_ProfileSettingsViewController::backBtnPressed() {
    if (mCurrentEditingRow) LeaveEditedRow();
    else if (mRoot) mRoot->goBackToPreviousScreen();
    PlaceBackButton(false);
}

// Text entry.

bool KAPPA_ProfileSettingsViewController::ShouldChangeCharacters(UI::TextField& field, size_t location, size_t length,
                                                                 const std::string& replacement) {
    (void)location;
    if (replacement == "\n") return true;
    const size_t current = UI::Utf16Length(field.Text());
    // With 15 units in the password field, replacing 3 of them by 5 gives 17, over the limit of
    // 16, so the edit is refused. Taking the smaller of length and current keeps this unsigned sum
    // from wrapping when the range is longer than the text.
    const size_t result = current + UI::Utf16Length(replacement) - std::min(length, current);
    const size_t limit = mCurrentTextFieldType == kTextMobile ? 21 : mCurrentTextFieldType == kTextPassword ? 16 : 150;
    return result <= limit;
}

// Notes which of the two password fields was left, then checks those edited so far. A confirmation
// field not yet visited is therefore not marked wrong while the person is still on the first one.
void KAPPA_ProfileSettingsViewController::DidEndEditing(UI::TextField& field) {
    if (mCurrentTextFieldType != kTextPassword || !mCurrentEditingCell) return;
    auto* password = EditingCell<KAPPA_ProfileSettingsEditingPasswordCell>(*mCurrentEditingCell);
    if (!password) return;
    if (&field == password->mPasswordTxtFieldView.get()) password->setPasswordEdited();
    else password->setConfirmEdited();
    if (password->hasPasswordBeenEdited()) password->checkPasswordValidity();
    if (password->hasConfirmBeenEdited()) password->checkConfirmValidity();
}

// Works out how far the table must scroll to bring a field above the keyboard. Positions are taken
// in window coordinates from the view around the field, or from the field itself if it has none.
// Layout mode and status bar orientation choose the formula.
double KAPPA_ProfileSettingsViewController::keyboardOffsetFor(UI::TextField& field) {
    const UI::View& container = field.Superview() ? *field.Superview() : field;
    const UI::Point at = container.ConvertTo({0, 0}, nullptr);
    const UI::Point content = mContentView ? mContentView->ConvertTo({0, 0}, nullptr) : UI::Point{0, 0};
    const int32_t mode = UIMode();
    const int32_t orientation = QZ::Platform::GetStatusBarOrientation();
    const bool landscape = orientation == 3 || orientation == 4;
    if (mode == 2) {
        // In mode 2 the window's x axis runs along the height of the turned interface, so x is
        // compared with 352. Turned 3, an x of 300 gives 52; turned 4, a container at 300 that is
        // 80 wide ends at 380 and gives 28.
        if (orientation == 3) return at.x < 352 ? 352 - at.x : 0;
        if (orientation == 4) return std::max(0.0, at.x + container.Frame().size.width - 352);
        return 0;
    }
    if (mode == 1 || (mode == 3 && landscape)) {
        // The window is not turned with the interface: what lies below the keyboard's top (165
        // points above the screen's bottom) is measured down the window. Turned 3, the container's
        // bottom comes up to it; turned 4, the field goes to 15 points under the content's top.
        if (orientation == 3) {
            const double bottom = at.y + container.Bounds().size.height;
            // The keyboard's top lies at 320 - 165 = 155. A container at y 140 and 40 high ends at
            // 180, so the table moves by 25; one ending at 155 or above does not move.
            return std::max(0.0, bottom - (kLandscapeScreenHeight - 165));
        }
        if (orientation == 4) return std::max(0.0, field.ConvertTo({0, 0}, nullptr).y - content.y - 15);
        return 0;
    }
    // Upright, the field's container is brought to the top of the content, but by no more than
    // 165: 236 points below gives 165, and 86 below gives 86.
    if (mode == 0 || mode == 3) return std::min(at.y - content.y, 165.0);
    return 0;
}

void KAPPA_ProfileSettingsViewController::DidBeginEditing(UI::TextField& field) {
    if (!mMainTableView) return;
    const double offset = keyboardOffsetFor(field);
    // Only the first field shifts the table and saves its offset. Moving from the password to its
    // confirmation finds the flag set, so the shift is not added twice and the saved offset stays
    // the one from before the keyboard.
    if (!mJumpToContentOffset) {
        mContentOffset = mMainTableView->ContentOffset();
        mMainTableView->SetContentOffset({mContentOffset.x, mContentOffset.y + offset});
        mJumpToContentOffset = true;
    }
    // Keeps the shifted table still while typing, and is what ShouldSelectRow reads to tell that a
    // field is active.
    mMainTableView->SetScrollEnabled(false);
}

// Undoes DidBeginEditing: scrolling comes back and the table returns to its saved offset, or to
// the top in mode 2. The flag guards against a call with no shift in force, which would otherwise
// jump to an offset saved for some earlier field.
void KAPPA_ProfileSettingsViewController::hideKeyboard() {
    if (!mMainTableView) return;
    mMainTableView->SetScrollEnabled(true);
    if (mJumpToContentOffset) mMainTableView->SetContentOffset(UIMode() == 2 ? UI::Point{0, 0} : mContentOffset);
    mJumpToContentOffset = false;
}

}  // namespace QZ::Social
