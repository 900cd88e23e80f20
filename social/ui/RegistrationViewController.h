#pragma once
// The account flow's registration form: a new account for an address the identity service does
// not know. The user name is checked as it is typed, with the server's suggestions; password,
// confirmation, age, terms and the news opt-in are checked locally before anything is sent; the
// server's optional fields (real name, phone, gender) are inserted below the user name and sent
// as a profile update once the account exists. The column restacks as status messages grow.

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/uikit/WebView.h"
#include "social/core/RegistrationMessage.h"
#include "social/data/KappaWidgets.h"
#include "social/ui/HTMLDocumentViewController.h"
#include "social/ui/RegistrationController.h"

namespace QZ::Social {

// The country codes whose opt-in box starts checked (upper-cased).
bool IsDefaultOptInCountry(const std::optional<std::string>& country);
// First name before the first blank, the rest after it; 0 for a nil name (outputs untouched).
int32_t SplitRealName(const std::optional<std::string>& name, std::string& first, std::string& last);

class RegistrationViewController final : public RegistrationScreen,
                                         public UI::WebViewDelegate,
                                         public UI::TextFieldDelegate,
                                         public KAPPA_AutoSizeLabelDelegate {
public:
    static constexpr const char* kNibName = "RegistrationViewController";
    static constexpr double kTextFieldSpacing = 2.0;
    // 0 not known, 1 not available, 2 available.
    enum Availability : int32_t { kUnknown = 0, kNotAvailable = 1, kAvailable = 2 };

    RegistrationViewController(SocialContext& context, UI::Application& application, ISocialCore& core);
    ~RegistrationViewController() override;
    const char* ClassName() const override { return kNibName; }

    void ViewDidLoad() override;
    void ViewWillAppear(bool animated) override;

    void setParameters(const Fdn::Dictionary& parameters) override;
    bool madeNewAccount() const override { return mRegistrationSent; }
    FailureTexts failureTexts(int32_t requestId) const override;
    void handleEventCallBackWithEvent(SocialEvent event, int32_t requestId, const Fdn::Value& data) override;
    void orientationChanged() override;

    // Actions.
    void actionSignIn();
    void actionBack();
    void actionCancel() { actionBack(); }
    void actionTOS() { ShowDocument(kTerms); }
    void actionPrivacy() { ShowDocument(kPrivacy); }
    void actionLicense() { ShowDocument(kLicense); }
    void tosClicked();
    void optInClicked();
    void genderMaleClicked() { ChooseGender(true); }
    void genderFemaleClicked() { ChooseGender(false); }
    void genderClicked();
    void actionUsernameEditDidFinish();
    void actionPasswordEditDidBegin();
    void actionPasswordEditDidFinish();
    void actionPasswordConfirmEditDidFinish();
    void hideKeyboard();
    void didStartKeyboard();
    void backTouchDown();

    void applyDefaultOptInCountry(const std::optional<std::string>& country);
    void setDefaultPrivacy(NewAccountSettings& settings);
    bool isUsernameInSuggestions(const std::string& name) const { return m_UsernameSuggestions.count(name) != 0; }
    void callIsUsernameAvailable(const std::string& name);
    void usernameIsAvailable();
    void usernameIsNotAvailable(const Fdn::Array& suggestions);
    std::string makeLocalValidUsernameSuggestion(const std::string& name) const;
    static std::string filterStringToValidCharacters(const std::optional<std::string>& text);
    void displayHTMLModalView(const std::string& html);

    // Layout.
    void moveDownRemainingFields();
    void addOptionalFields(const std::vector<std::shared_ptr<OptionalRegistrationField>>& fields);
    void placeOptionalFields();
    void keyboardOffsetScrollViewContent(bool add);
    // The form and its scroll view take the height of the column that holds them.
    void FitToHolder();
    double keyboardOffsetSize();
    void keyboardWillShow(const Fdn::Notification& notification);
    void keyboardDidHide(const Fdn::Notification& notification);
    void autoLabelChangedSize(KAPPA_AutoSizeLabel& label) override;

    // Delegates.
    bool ShouldStartLoad(UI::WebView& webView, const std::string& url, UI::NavigationType type) override;
    bool ShouldChangeCharacters(UI::TextField& field, size_t location, size_t length, const std::string& text) override;
    bool ShouldReturn(UI::TextField&) override { return true; }
    void DidBeginEditing(UI::TextField& field) override;
    void DidEndEditing(UI::TextField& field) override;

    // Nib outlets.
    std::shared_ptr<UI::ScrollView> m_ScrollView;
    std::shared_ptr<UI::Label> m_lblPageTitle, m_lblEmail, m_lblEmailId, m_lblUsername, m_lblPassword, m_lblConfirm,
        m_lblAge, m_lblAllowText, m_lblRealnameCaption;
    std::shared_ptr<UI::TextField> m_txfUsername, m_txfPassword, m_txfPasswordVerify, m_txfDateofBirth;
    std::shared_ptr<UI::ImageView> m_imvUsernameOk, m_imvPasswordOk, m_imvConfirmOk, m_imageBkg, m_imageBkgBottom;
    std::shared_ptr<KAPPA_AutoSizeLabel> m_lblUsernameOk, m_lblPasswordInfo, m_lblConfirmError, m_lblQZUpdates;
    std::shared_ptr<UI::WebView> m_TOSWebView;
    std::shared_ptr<UI::Button> m_BtnTOS, m_BtnOptIn, m_btnSignUp, m_btnCancel, m_btnHideKeyboard, m_btnBack;
    std::shared_ptr<UnderlinedLabel> m_lblCancelLink;
    std::shared_ptr<UI::View> m_BackView;
    // Optional rows, made when the server asks for them.
    std::shared_ptr<UI::Label> m_lblRealname, m_lblPhoneNumber, m_lblGender, m_lblMale, m_lblFemale;
    std::shared_ptr<UI::Button> m_BtnGender;  // over the gender caption: genderClicked
    std::shared_ptr<UI::TextField> m_txfRealname, m_txfPhoneNumber;
    std::shared_ptr<UI::Button> m_BtnGenderMale, m_BtnGenderFemale;
    std::shared_ptr<KAPPA_AutoSizeLabel> m_lblRealnameInfo, m_lblPhoneInfo, m_lblGenderInfo, m_lblOptionalMsg;

    // State.
    int32_t m_MostRecentIsUsernameAvailableRequestId = -1;
    std::optional<std::string> m_UsernameTypedIn, m_UsernameBeingChecked;
    std::set<std::string> m_UsernameSuggestions;
    bool mUsernameEditedByUser = false;
    int32_t mUsernameAvailable = kUnknown;
    std::optional<std::string> m_TOSText, m_PrivacyText, m_LicenseText;
    std::string m_TOSVersion, m_TOSCountry, m_TOSLanguage;
    int32_t m_TOSSilentGetRequestId = -1;
    std::string m_PreferredLanguage = "en";
    bool tosOn = false, optInOn = false, genderMale = false, genderFemale = false;
    bool mOptInHasBeenClicked = false;
    bool hasOptionalFields = false;
    std::vector<std::shared_ptr<OptionalRegistrationField>> mOptionalFields;
    std::string m_RealName, m_PhoneNumber;
    std::shared_ptr<IdentityUserProfile> mNewProfile;  // sent with the registration
    std::optional<std::string> m_QZUpdatesText;
    bool mVerifiedPwd = false, mVerifiedPwdConfirm = false;
    std::unique_ptr<HTMLDocumentViewController> webViewController;

    // Layout state.
    UI::Rect mOriginalScrollViewFrame;
    double mTextFieldHeight = 0;
    UI::Size mOriginalInfoSize;
    int32_t mOptionalFieldsCount = 0;
    double mOptionalExtraSpacing = 0;
    UI::Size mKeyboardSize;
    UI::Point mPrevContentOffset, mPrevKeyboardContentOffset;
    UI::Point mKeyboardContentOffset;  // where the keyboard's showing left the form
    double mKeyboardScrollViewOffset = 0;
    bool mAddedKeyboardScrollViewOffset = false;
    UI::TextField* mCurrentEditingTextField = nullptr;

private:
    enum Document { kTerms, kPrivacy, kLicense };
    // A column element and its distance from its row's (or block's) top, measured at load.
    struct Placed {
        std::shared_ptr<UI::View> mView;
        double mOffset = 0;
    };
    struct Row {
        std::vector<Placed> mViews;
        UI::View* mBottom = nullptr;  // the element whose bottom ends the row
    };

    void SetTexts();
    void ChooseGender(bool male);
    void MeasureLayout();
    Row MeasureRow(std::initializer_list<std::shared_ptr<UI::View>> views, UI::View* bottom, double top);
    // Places the row's elements from `top`; returns the row's bottom.
    double PlaceRow(const Row& row, double top);
    Row TextRow(const std::shared_ptr<UI::Label>& caption, const std::shared_ptr<UI::TextField>& field,
                const std::shared_ptr<KAPPA_AutoSizeLabel>& hint);
    std::shared_ptr<UI::TextField> MakeOptionalField(const std::string& placeholder);
    std::shared_ptr<UI::Label> MakeCaption(const std::optional<std::string>& text);
    std::shared_ptr<KAPPA_AutoSizeLabel> MakeHint(const std::optional<std::string>& text);
    void SetStatus(UI::ImageView* icon, KAPPA_AutoSizeLabel* label, std::optional<bool> ok, const std::string& message);
    void SetBoxImage(UI::Button* box, bool on);
    void ShowDocument(Document document);
    void Register();
    NewAccountSettings NewAccount();
    void WipePasswords();
    void Track(int32_t event, int32_t keyType1, const std::string& value1, const std::string& value2);
    std::string typedEmail() const override { return Email(); }
    std::string Email() const { return m_lblEmailId ? m_lblEmailId->Text() : std::string(); }
    std::string FieldText(const std::shared_ptr<UI::TextField>& field) const { return field ? field->Text() : ""; }
    // The birth date for an age, "yyyy-MM-dd"; empty when it cannot be written.
    std::string BirthDate(int32_t age);

    std::vector<Row> mOptionalRows;
    Row mUsernameRow, mPasswordRow, mConfirmRow, mAgeRow, mBottomBlock;
    bool mRegisterAfterTerms = false;
    bool mRegistrationSent = false;
    int32_t mRegisterRequestId = -1;
    std::string mBirthDate;
};

}  // namespace QZ::Social
