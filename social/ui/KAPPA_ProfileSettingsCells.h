#pragma once
// The rows of the profile settings screen: the plain row (title, value, edit button), the avatar
// row, and one editing cell per setting that the screen shows in place of the row while it is
// edited. Editing cells report each change (cellModified) and their save button asks the screen
// to save the row (saveCell). Value codes: privacy 0 public, 2 private; e-mail 0 discoverable,
// 2 not; gender 0 male, 1 female, 2 none chosen; social-network searchability 0 not set, 1 no,
// 2 yes.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "social/data/KAPPA_DataManager.h"
#include "social/data/KappaWidgets.h"

namespace QZ::Social {

class KAPPA_ProfileSettingsEditingCell;

class KAPPA_ProfileSettingsEditDelegate {
public:
    virtual ~KAPPA_ProfileSettingsEditDelegate() = default;
    virtual void editSetting(const UI::IndexPath&) {}
    // A cell finished its text entry.
    virtual void hideKeyboard() {}
};

// The screen: also the delegate of the cells' text fields.
class KAPPA_ProfileSettingsEditingDelegate : public KAPPA_ProfileSettingsEditDelegate, public UI::TextFieldDelegate {
public:
    virtual void cellModified(KAPPA_ProfileSettingsEditingCell&) {}
    virtual void saveCell(const UI::IndexPath&) {}
    // The Facebook sign-in the cell asked for did not succeed.
    virtual void facebookLoginFailed() {}
};

// The plain row.
class KAPPA_ProfileSettingsEditCell : public KAPPA_TableViewCell {
public:
    static constexpr const char* kClassName = "KAPPA_ProfileSettingsEditCell";
    static constexpr const char* kNibName = "KAPPA_ProfileSettingsEditCell";
    static constexpr const char* getIBIdentifier() { return "CellProfileEdit"; }
    explicit KAPPA_ProfileSettingsEditCell(SocialContext& context, std::string reuseIdentifier = getIBIdentifier());
    // Drops its pending picture loads.
    ~KAPPA_ProfileSettingsEditCell() override;
    const char* ClassName() const override { return kClassName; }
    void initialize() override;
    void viewWillAppear(bool animated) override;

    // The title label fits its text; the value label keeps the nib's gap after it and its right edge.
    void setTitle(const std::string& title);
    // None shows nothing.
    virtual void setValue(const std::optional<std::string>& value);
    void editBtnPressed();
    void hideKeyboard();
    // Ends the cell's own text entry; nothing for cells without text.
    virtual void hideKeyboard(UI::TableView*) {}
    // Undoes the cell's unsaved change.
    virtual void cancelEditingCell() {}
    virtual void setMDelegate(KAPPA_ProfileSettingsEditingDelegate* delegate) { mSettingsDelegate = delegate; }

    std::shared_ptr<UI::Label> mTitleLblView, mValueLblView;
    std::shared_ptr<UI::Button> mEditBtnView;
    KAPPA_ProfileSettingsEditingDelegate* mSettingsDelegate = nullptr;  // not owned

protected:
    std::string Text(int32_t number);
    void SetTitleTexts();
    // Loads the bundle image of that name into the view (the name kept for dumps).
    void ShowImage(UI::ImageView& view, const std::string& name);
    void ShowPicture(UI::ImageView& view, const Fdn::Dictionary& answer);
    // The default avatar, then the picture at the address when it arrives.
    void LoadIcon(UI::ImageView& view, const std::string& url);
    bool mbAskedForPicture = false;
};

// The avatar row.
class KAPPA_ProfileSettingsEditImageCell final : public KAPPA_ProfileSettingsEditCell {
public:
    static constexpr const char* kClassName = "KAPPA_ProfileSettingsEditImageCell";
    static constexpr const char* kNibName = "KAPPA_ProfileSettingsEditImageCell";
    static constexpr const char* getIBIdentifier() { return "CellProfileImageEdit"; }
    explicit KAPPA_ProfileSettingsEditImageCell(SocialContext& context);
    const char* ClassName() const override { return kClassName; }
    void setIcon(const std::string& url);

    std::shared_ptr<UI::ImageView> mIconImgView;
};

// The base of the editing cells: a save button, not selectable.
class KAPPA_ProfileSettingsEditingCell : public KAPPA_ProfileSettingsEditCell {
public:
    static constexpr const char* kClassName = "KAPPA_ProfileSettingsEditingCell";
    KAPPA_ProfileSettingsEditingCell(SocialContext& context, std::string reuseIdentifier);
    void initialize() override;
    void viewWillAppear(bool animated) override;
    // cellModified, then saveCell with the cell's row.
    virtual void saveBtnPressed();

    std::shared_ptr<UI::Button> mSaveBtnView;

protected:
    void TitleSaveButton();
    void Modified();
};

// Two exclusive choices, 0 and 2 (privacy and e-mail discoverability).
class KAPPA_ProfileSettingsTwoChoiceCell : public KAPPA_ProfileSettingsEditingCell {
public:
    KAPPA_ProfileSettingsTwoChoiceCell(SocialContext& context, std::string reuseIdentifier);
    void initialize() override;
    void publicBtnPressed() { SetChoice(0); }
    void privateBtnPressed() { SetChoice(2); }
    // Selects public for 0 and private for 2, and tells the screen.
    void privacyChanged();

    std::shared_ptr<UI::Button> mPublicBtn, mPrivateBtn;
    std::shared_ptr<UI::Label> mPublicLabel, mPrivateLabel;
    int32_t mPrivacySelected = 0;

protected:
    void SetChoice(int32_t value) {
        mPrivacySelected = value;
        privacyChanged();
    }
};

class KAPPA_ProfileSettingsEditingPrivacyCell final : public KAPPA_ProfileSettingsTwoChoiceCell {
public:
    static constexpr const char* kClassName = "KAPPA_ProfileSettingsEditingPrivacyCell";
    static constexpr const char* kNibName = "KAPPA_ProfileSettingsEditingPrivacyCell";
    static constexpr const char* getIBIdentifier() { return "CellEditPrivacy"; }
    explicit KAPPA_ProfileSettingsEditingPrivacyCell(SocialContext& context);
    const char* ClassName() const override { return kClassName; }
    void initialize() override;
    void viewWillAppear(bool animated) override;
    void setPrivacy(int32_t privacy) { SetChoice(privacy); }
    int32_t getPrivacy() const { return mPrivacySelected; }

    std::shared_ptr<UI::Label> mPrivacyDescription;
};

class KAPPA_ProfileSettingsEditingEmailCell final : public KAPPA_ProfileSettingsTwoChoiceCell {
public:
    static constexpr const char* kClassName = "KAPPA_ProfileSettingsEditingEmailCell";
    static constexpr const char* kNibName = "KAPPA_ProfileSettingsEditingEmailCell";
    static constexpr const char* getIBIdentifier() { return "CellEditEmail"; }
    explicit KAPPA_ProfileSettingsEditingEmailCell(SocialContext& context);
    const char* ClassName() const override { return kClassName; }
    void initialize() override;
    // Also fits each label's height to its text.
    void viewWillAppear(bool animated) override;
    void setEmailPrivacy(int32_t privacy) { SetChoice(privacy); }
    int32_t getEmailPrivacy() const { return mPrivacySelected; }

private:
    void SetTexts();
};

// The avatar chooser: the current avatar and the gallery's tiles, five to a row.
class KAPPA_ProfileSettingsEditingImageCell final : public KAPPA_ProfileSettingsEditingCell,
                                                    public KAPPA_AvatarViewDelegate {
public:
    static constexpr const char* kClassName = "KAPPA_ProfileSettingsEditingImageCell";
    static constexpr const char* kNibName = "KAPPA_ProfileSettingsEditingImageCell";
    static constexpr const char* getIBIdentifier() { return "CellEditImage"; }
    explicit KAPPA_ProfileSettingsEditingImageCell(SocialContext& context);
    const char* ClassName() const override { return kClassName; }
    // 63 per row of five, plus 55.
    static double getNewHeight(int32_t avatars);
    void setIcon(const std::string& url);
    void removeAvatars();
    void addAvatar(const std::shared_ptr<IdentityAvatar>& avatar);
    void avatarSelected(KAPPA_AvatarView& tile, const std::shared_ptr<UI::Image>& image) override;
    std::shared_ptr<IdentityAvatar> getSelectedAvatar() const;

    std::shared_ptr<UI::ImageView> mIconImgView;
    int32_t mNumAvatars = 0;
    KAPPA_AvatarView* selectedAvatar = nullptr;  // one of the cell's tiles

private:
    std::vector<std::shared_ptr<KAPPA_AvatarView>> mTiles;
};

// One text: the real name or the mobile number.
class KAPPA_ProfileSettingsEditingTextCell final : public KAPPA_ProfileSettingsEditingCell {
public:
    static constexpr const char* kClassName = "KAPPA_ProfileSettingsEditingTextCell";
    static constexpr const char* kNibName = "KAPPA_ProfileSettingsEditingTextCell";
    static constexpr const char* getIBIdentifier() { return "CellEditText"; }
    explicit KAPPA_ProfileSettingsEditingTextCell(SocialContext& context);
    const char* ClassName() const override { return kClassName; }
    using KAPPA_ProfileSettingsEditCell::hideKeyboard;
    // A value becomes the initial value and the field's text; none changes nothing.
    void setValue(const std::optional<std::string>& value) override;
    std::string getValue() const { return mTextFieldView ? mTextFieldView->Text() : std::string(); }
    void cancelEditingCell() override;
    void hideKeyboard(UI::TableView* table) override;
    void setMDelegate(KAPPA_ProfileSettingsEditingDelegate* delegate) override;
    // 1 ASCII-capable, 2 numbers and punctuation.
    void setKeyboardType(int32_t type) { mKeyboardType = type; }

    std::shared_ptr<UI::TextField> mTextFieldView;
    std::string mInitialValue;
    int32_t mKeyboardType = 0;
};

class KAPPA_ProfileSettingsEditingGenderCell final : public KAPPA_ProfileSettingsEditingCell {
public:
    static constexpr const char* kClassName = "KAPPA_ProfileSettingsEditingGenderCell";
    static constexpr const char* kNibName = "KAPPA_ProfileSettingsEditingGenderCell";
    static constexpr const char* getIBIdentifier() { return "CellEditGender"; }
    explicit KAPPA_ProfileSettingsEditingGenderCell(SocialContext& context);
    const char* ClassName() const override { return kClassName; }
    void initialize() override;
    void viewWillAppear(bool animated) override;
    void setGender(int32_t gender);
    int32_t getGender() const;
    void maleBtnPressed() { Select(true, false); }
    void femaleBtnPressed() { Select(false, true); }
    void cancelEditingCell() override { setGender(mInitialValue); }

    std::shared_ptr<UI::Button> mMaleBtnView, mFemaleBtnView;
    std::shared_ptr<UI::Label> mMaleLblView, mFemaleLblView;
    int32_t mInitialValue = 2;

private:
    void Select(bool male, bool female);
    void SetTexts();
};

// The new password and its confirmation, secure entry, with their validity images (highlighted
// means invalid) and texts. Validity codes: 0 valid, 1 length outside 4-16, 2 a blank,
// 3 the confirmation differs, 4 characters not allowed.
class KAPPA_ProfileSettingsEditingPasswordCell final : public KAPPA_ProfileSettingsEditingCell {
public:
    static constexpr const char* kClassName = "KAPPA_ProfileSettingsEditingPasswordCell";
    static constexpr const char* kNibName = "KAPPA_ProfileSettingsEditingPasswordCell";
    static constexpr const char* getIBIdentifier() { return "CellEditPassword"; }
    explicit KAPPA_ProfileSettingsEditingPasswordCell(SocialContext& context);
    ~KAPPA_ProfileSettingsEditingPasswordCell() override;
    const char* ClassName() const override { return kClassName; }
    using KAPPA_ProfileSettingsEditCell::hideKeyboard;
    void initialize() override;
    void viewWillAppear(bool animated) override;
    void setMDelegate(KAPPA_ProfileSettingsEditingDelegate* delegate) override;

    void checkPasswordValidity();
    void setPasswordValidity(int32_t validity);
    void checkConfirmValidity();
    void setConfirmPasswordValidImage(int32_t validity);
    void hideValidImages();
    // Hides the images and texts, wipes both fields and clears the edited marks.
    void resetCell();
    void setPasswordEdited() { mPasswordEdited = true; }
    void setConfirmEdited() { mConfirmEdited = true; }
    bool hasPasswordBeenEdited() const { return mPasswordEdited; }
    bool hasConfirmBeenEdited() const { return mConfirmEdited; }
    // Saves only when neither image is highlighted; always ends text entry.
    void saveBtnPressed() override;
    void hideKeyboard(UI::TableView* table) override;
    std::string passwordText() const { return mPasswordTxtFieldView ? mPasswordTxtFieldView->Text() : std::string(); }
    std::string confirmText() const {
        return mConfirmPasswordTxtFieldView ? mConfirmPasswordTxtFieldView->Text() : std::string();
    }
    bool IsPasswordImageHighlighted() const { return mbPasswordImageHighlighted; }
    bool IsConfirmImageHighlighted() const { return mbConfirmImageHighlighted; }

    std::shared_ptr<UI::TextField> mPasswordTxtFieldView, mConfirmPasswordTxtFieldView;
    std::shared_ptr<UI::ImageView> mPasswordValidImgView, mConfirmationPasswordValidImgView;
    std::shared_ptr<UI::Label> mPasswordDescLblView, mPasswordMatchingLblView, mPasswordFieldLabel, mPasswordConfirmLabel;
    UI::Rect mPasswordDescLabelOrigFrame;
    bool mPasswordEdited = false;
    bool mConfirmEdited = false;

private:
    void SetTexts();
    void Highlight(UI::ImageView* view, bool& flag, bool highlighted);
    bool mbPasswordImageHighlighted = false;
    bool mbConfirmImageHighlighted = false;
};

// The social-network link and searchability; signing in and out goes through the broker.
class KAPPA_ProfileSettingsEditingFacebookCell final : public KAPPA_ProfileSettingsEditingCell {
public:
    static constexpr const char* kClassName = "KAPPA_ProfileSettingsEditingFacebookCell";
    static constexpr const char* kNibName = "KAPPA_ProfileSettingsEditingFacebookCell";
    static constexpr const char* getIBIdentifier() { return "CellEditFacebook"; }
    explicit KAPPA_ProfileSettingsEditingFacebookCell(SocialContext& context);
    // Stops waiting for the broker.
    ~KAPPA_ProfileSettingsEditingFacebookCell() override;
    const char* ClassName() const override { return kClassName; }
    void initialize() override;
    void viewWillAppear(bool animated) override;
    // The broker the cell asks; not owned.
    void setBroker(KAPPA_DataManager* broker) { mpBroker = broker; }

    void checkLogInState();
    // The server's value; 0 counts as 2.
    void setSearchableFetched(int32_t searchable) { mSearchableFetched = searchable == 0 ? 2 : searchable; }
    void setSearchable(int32_t searchable);
    int32_t getSearchable() const;
    void loginBtnPressed() { toggleLoginState(); }
    void searchYesBtnPressed() { setSearchable(2); }
    void searchNoBtnPressed() { setSearchable(1); }
    void toggleLoginState();
    void handleFBLogin(const Fdn::Notification& notification);
    void handleFBLogout(const Fdn::Notification& notification);

    std::shared_ptr<UI::Button> mSearchYes, mSearchNo;
    std::shared_ptr<UI::Label> mSearchYesLabel, mSearchNoLabel;
    std::shared_ptr<UnderlinedLabel> mLogin;
    bool mLoggedIn = false;
    int32_t mSearchableFetched = 2;

private:
    void SetTexts();
    void StopWaiting();
    KAPPA_DataManager* mpBroker = nullptr;
};

// Automatic posting of score, achievement and games-played stories.
class KAPPA_ProfileSettingsEditingAutoPostingCell final : public KAPPA_ProfileSettingsEditingCell {
public:
    static constexpr const char* kClassName = "KAPPA_ProfileSettingsEditingAutoPostingCell";
    static constexpr const char* kNibName = "KAPPA_ProfileSettingsEditingAutoPostingCell";
    static constexpr const char* getIBIdentifier() { return "CellEditAutoPost"; }
    explicit KAPPA_ProfileSettingsEditingAutoPostingCell(SocialContext& context);
    const char* ClassName() const override { return kClassName; }
    void initialize() override;
    void viewWillAppear(bool animated) override;
    void scoresBtnPressed() { Toggle(mButScores); }
    void achievementsBtnPressed() { Toggle(mButAchievements); }
    void gamesPlayedBtnPressed() { Toggle(mButGamesPlayed); }

    std::shared_ptr<UI::Button> mButScores, mButAchievements, mButGamesPlayed;
    std::shared_ptr<UI::Label> mLblScores, mLblAchievements, mLblGamesPlayed, mLblDescription;

private:
    void Toggle(const std::shared_ptr<UI::Button>& button);
    void SetTexts();
};

// The date of birth: a text field under its label.
class KAPPA_ProfileSettingsEditingAgeCell final : public KAPPA_ProfileSettingsEditingCell {
public:
    static constexpr const char* kClassName = "KAPPA_ProfileSettingsEditingAgeCell";
    static constexpr const char* kNibName = "KAPPA_ProfileSettingsEditingAgeCell";
    static constexpr const char* getIBIdentifier() { return "CellEditAge"; }
    explicit KAPPA_ProfileSettingsEditingAgeCell(SocialContext& context);
    const char* ClassName() const override { return kClassName; }
    void initialize() override;
    void viewWillAppear(bool animated) override;
    void setMDelegate(KAPPA_ProfileSettingsEditingDelegate* delegate) override;

    std::shared_ptr<UI::TextField> mTextFieldView;
    std::shared_ptr<UI::Label> mDateOfBirthLblView;

private:
    void SetTexts();
};

// Which name others see: the real name (0), typed in the cell, or the user name (1).
class KAPPA_ProfileSettingsEditingDisplayNameCell final : public KAPPA_ProfileSettingsEditingCell {
public:
    static constexpr const char* kClassName = "KAPPA_ProfileSettingsEditingDisplayNameCell";
    static constexpr const char* kNibName = "KAPPA_ProfileSettingsEditingDisplayNameCell";
    static constexpr const char* getIBIdentifier() { return "CellEditDisplayName"; }
    explicit KAPPA_ProfileSettingsEditingDisplayNameCell(SocialContext& context);
    const char* ClassName() const override { return kClassName; }
    void initialize() override;
    void viewWillAppear(bool animated) override;
    using KAPPA_ProfileSettingsEditCell::hideKeyboard;
    void setMDelegate(KAPPA_ProfileSettingsEditingDelegate* delegate) override;
    // Selects the real-name button for 0 and the user-name button for 1, and tells the screen.
    void setDisplayName(int32_t type);
    int32_t getDisplayNameType() const { return mDisplayName; }
    void realNameBtnPressed() { setDisplayName(0); }
    void userNameBtnPressed() { setDisplayName(1); }
    void setRealName(const std::string& name);
    std::string getRealName() const { return mtxfRealName ? mtxfRealName->Text() : std::string(); }
    void setUserName(const std::string& name);
    void hideKeyboard(UI::TableView* table) override;

    std::shared_ptr<UI::Button> mRealNameBtnView, mUserNameBtnView;
    std::shared_ptr<UI::Label> mRealNameLblView, mUserNameLblView, mUserNameValueLblView;
    std::shared_ptr<UI::TextField> mtxfRealName;
    int32_t mDisplayName = 0;
    std::string mRealName;

private:
    void SetTexts();
};

}  // namespace QZ::Social
