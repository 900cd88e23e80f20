#pragma once
// Shared utilities of the social screens: the device questions (idiom, retina, interface
// orientation, screen size in that orientation), answered once and cached, and the form checks,
// banner-link and phone-number helpers and the orange back button.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/uikit/Application.h"
#include "platform/uikit/View.h"

namespace QZ::Social {

namespace UI = QZ::Platform::UI;

class KAPPA_UniversalUtilities {
public:
    // The device's interface idiom (0 phone, 1 tablet), read on the first question.
    explicit KAPPA_UniversalUtilities(int32_t deviceIdiom = 0) : mDeviceIdiomSource(deviceIdiom) {}

    int32_t getUserInterfaceIdiom();
    bool isDeviceIpad() { return getUserInterfaceIdiom() == 1; }
    bool isDeviceIphone() { return getUserInterfaceIdiom() == 0; }
    // A main-screen scale of exactly 2.
    bool hasRetinaDisplay();

    // 1 portrait, 2 upside down, 3 and 4 landscape.
    void setOrientation(int32_t orientation) { mInterfaceOrientation = orientation; }
    int32_t getOrientation() const { return mInterfaceOrientation; }
    bool isPortrait() const { return mInterfaceOrientation == 1 || mInterfaceOrientation == 2; }
    bool isLandscape() const { return mInterfaceOrientation == 3 || mInterfaceOrientation == 4; }

    // The main screen's size in the orientation of the first question, until updateScreenSize.
    float getScreenWidth();
    float getScreenHeight();
    void updateScreenSize();

private:
    int32_t mDeviceIdiomSource;
    int32_t mDeviceUIIdiom = -1;
    int32_t mRetinaDisplay = -1;
    float mScreenWidth = 0;
    float mScreenHeight = 0;
    int32_t mInterfaceOrientation = 1;
};

class KAPPA_Utilities {
public:
    // Images from the application's bundle, titles measured by its text metrics.
    explicit KAPPA_Utilities(UI::Application& application) : mApplication(application) {}

    static constexpr int backButtonLabelTag() { return 22; }

    // Each check passes an empty text and fails malformed UTF-8.
    static bool isValidAgeCharacters(std::string_view text);
    // Unicode letters, marks and numbers, or one of "'`!@#$%^&*()_={}:;<>+-[]".
    static bool isValidPasswordCharacters(std::string_view text);
    static bool isValidRealnameCharacters(std::string_view text);
    // Alphanumerics, "-" and "_".
    static bool isValidUsernameCharacters(std::string_view text);

    // The text after the first "productid=" up to the next "&"; "" when there is none.
    static std::string getProdIdFromUrl(std::string_view url);
    // Exactly ten digits as "(012) 345-6789"; anything else nil.
    std::optional<std::string> formatPhoneNumber(const std::string& number) const;

    // The orange back button: the three images of its state stretched to the title measured in
    // "Arial" 11 (at least the rectangle's width), and the title's label (tag 22).
    std::shared_ptr<UI::View> getBackButton(const std::optional<std::string>& title, const UI::Rect& frame,
                                            bool pressed);

private:
    void LoadImages();

    UI::Application& mApplication;
    bool mbImagesLoaded = false;
    std::vector<std::shared_ptr<UI::Image>> backImgsList;
    std::vector<std::shared_ptr<UI::Image>> backHilightedImgsList;
    std::vector<std::string> mBackNames, mBackHilightedNames;
};

}  // namespace QZ::Social
