#pragma once
// The profile settings screen: nine rows (privacy, e-mail discoverability, avatar, real name,
// gender, mobile number, password, social-network link, automatic posting), each opened in place
// as its editing cell and saved on its own through the broker. Edits go into a working copy of
// the profile, which becomes the shown profile only when the server accepted the save. The new
// password never reaches the shown profile and is wiped from the working copy once sent.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "social/core/IdentityRecords.h"
#include "social/data/KAPPA_DataManager.h"
#include "social/data/KAPPA_MyProfile.h"
#include "social/ui/KAPPAUIViewController.h"
#include "social/ui/KAPPA_ProfileSettingsCells.h"
#include "social/ui/KappaPopups.h"
#include "social/ui/KappaScreenRoot.h"

namespace QZ::Social {

class KAPPA_ProfileSettingsViewController final : public KAPPAUIViewController,
                                                  public UI::TableViewDataSource,
                                                  public UI::TableViewDelegate,
                                                  public KAPPA_ProfileSettingsEditingDelegate,
                                                  public KAPPA_PopupResultsLoadingDelegate,
                                                  public KAPPA_PopupErrorDelegate {
public:
    enum Row : int32_t {
        kPrivacy = 0,
        kEmail = 1,
        kAvatar = 2,
        kRealName = 3,
        kGender = 4,
        kMobile = 5,
        kPassword = 6,
        kFacebook = 7,
        kNewsPosting = 8,
        kRowCount = 9
    };
    // Kinds of the text being edited.
    enum TextFieldType : int32_t { kTextMobile = 0, kTextNone = 2, kTextPassword = 3, kTextRealName = 4 };

    // The broker, popups and root are not owned.
    KAPPA_ProfileSettingsViewController(SocialContext& context, UI::Application& application, ISocialCore& core,
                                        KAPPA_DataManager& broker, KAPPA_PopupMessageManager* popups,
                                        IKappaScreenRoot* root);
    ~KAPPA_ProfileSettingsViewController() override;
    const char* ClassName() const override { return "KAPPA_ProfileSettingsViewController"; }

    // Screen hooks.
    std::string getNavTitle() override { return Text(206); }
    void ViewDidLoad() override;
    void ViewWillAppear(bool animated) override;
    void openingView() override;
    void closingView() override;
    void resumingView() override;
    void reloadData() override;
    void orientationChanged() override;
    void resetFrames();
    // Keeps the profile and makes a fresh working copy of it.
    void setMMyProfile(std::shared_ptr<KAPPA_MyProfile> profile);

    // Table.
    int NumberOfRows(UI::TableView&, int) override { return kRowCount; }
    std::shared_ptr<UI::TableViewCell> CellForRow(UI::TableView& table, UI::IndexPath path) override;
    double HeightForRow(UI::TableView&, UI::IndexPath path) override;
    // Rows are selectable only while the table may scroll; otherwise the keyboard goes.
    bool ShouldSelectRow(UI::TableView& table, UI::IndexPath path) override;

    // The cells.
    void editSetting(const UI::IndexPath& path) override;
    void cellModified(KAPPA_ProfileSettingsEditingCell& cell) override;
    void saveCell(const UI::IndexPath& path) override;
    void facebookLoginFailed() override;
    void hideKeyboard() override;
    // Text fields.
    void DidBeginEditing(UI::TextField& field) override;
    void DidEndEditing(UI::TextField& field) override;
    bool ShouldChangeCharacters(UI::TextField& field, size_t location, size_t length,
                                const std::string& replacement) override;
    bool ShouldReturn(UI::TextField&) override { return true; }
    // How far the table scrolls for the keyboard when that field is edited.
    double keyboardOffsetFor(UI::TextField& field);

    // The broker's answer to a save.
    void handleSaveProfileRetrieved(const Fdn::Notification& notification);
    // Popups.
    void resultsLoadingCancelled() override;
    bool errorPopupClickedButtonAtIndex(int32_t) override;

    // The back button: leaves the edited row, or the screen.
    void backBtnPressed();
    void backTouchDown() { PlaceBackButton(true); }
    void backTouchUp() { PlaceBackButton(false); }

    std::shared_ptr<UI::TableView> mMainTableView;
    std::shared_ptr<UI::View> mContentView, m_BackView;
    std::shared_ptr<UI::Label> m_PageTitle;
    std::optional<UI::IndexPath> mCurrentEditingRow;
    int32_t mCurrentTextFieldType = kTextNone;
    UI::Point mContentOffset;
    bool mJumpToContentOffset = false;
    std::shared_ptr<KAPPA_ProfileSettingsEditingCell> mCurrentEditingCell;
    std::shared_ptr<KAPPA_MyProfile> mMyProfile;
    std::shared_ptr<KAPPA_MyProfile> mTempModificationProfile;
    std::shared_ptr<IdentityAvatarGallery> mAvatarGallery;
    bool resetPassword = false;

private:
    std::shared_ptr<KAPPA_ProfileSettingsEditCell> MakeCell(UI::TableView& table, int32_t row, bool editing);
    void SetUpEditingCell(KAPPA_ProfileSettingsEditCell& cell, int32_t row);
    std::optional<std::string> ValueOf(int32_t row);
    std::string RealName() const;
    // The editing cell of that row's class, or null.
    template <class Cell>
    Cell* EditingCell(KAPPA_ProfileSettingsEditingCell& cell);
    void SaveRow(int32_t row);
    void ShowError(int32_t message, KAPPA_PopupErrorDelegate* delegate);
    void LeaveEditedRow();
    void PlaceBackButton(bool pressed);
    void StopWaitingForSave();
    int32_t UIMode() { return mRoot ? mRoot->getKAPPAUIMode() : 0; }
    bool IsLandscape();

    ISocialCore& mCore;
    KAPPA_DataManager& mBroker;
    KAPPA_PopupMessageManager* mpPopups;
    IKappaScreenRoot* mRoot;
    // The shown profile as it was before the save in flight, put back when the save fails.
    std::shared_ptr<KAPPA_MyProfile> mSavedProfile;
    int32_t mSavingRow = -1;
    // A save failed or went unanswered, so the server may or may not have made it: the values
    // shown are read from the server again before the next row opens.
    bool mServerValuesUnknown = false;
    bool mRefreshing = false;
    // The row whose Edit waits for that reading.
    std::optional<UI::IndexPath> mRowAfterRefresh;
    void RefreshFromServer(std::optional<UI::IndexPath> row);
    void handleProfileRefreshed(const Fdn::Notification& notification);
    void StopRefreshing();
    void OpenRow(const UI::IndexPath& row);
};

}  // namespace QZ::Social
