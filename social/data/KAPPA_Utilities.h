#pragma once
// Shared utilities of the social screens: the form checks, banner-link and phone-number helpers
// and the orange back button (the device questions are KAPPA_UniversalUtilities').

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/uikit/Application.h"
#include "platform/uikit/View.h"
#include "social/data/KAPPA_UniversalUtilities.h"

namespace QZ::Social {

namespace UI = QZ::Platform::UI;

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
