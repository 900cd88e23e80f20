// Device helpers and the splash view of the glue.

#include <sys/utsname.h>

#include "game/screens/glue/GlueContext.h"
#include "platform/uikit/AlertView.h"
#include "platform/uikit/Application.h"
#include "social/core/SocialContext.h"

namespace QZ::Glue {

// The match is exact, so an unlisted name such as "iPhone2,1" passes, while an empty name, meaning
// the machine is unknown, counts as not better.
bool IsBetterThan3GMachine(const std::string& machine) {
    for (const char* old : {"i386", "iPhone1,1", "iPhone1,2", "iPod1,1", "iPod1,2"})
        if (machine == old) return false;
    return !machine.empty();
}

std::string SupportedLanguageCode(const std::string& language) {
    // Only the first two characters decide: "pt-BR" gives "pt", and "ja" falls through to "en". An
    // empty string is fine here, since substr(0, 2) clamps to the length.
    const std::string code = language.substr(0, 2);
    for (const char* known : {"fr", "it", "de", "es", "ko", "pt"})
        if (code == known) return code;
    return "en";
}

bool GlueContext::AppIsBetterThan3G() {
    utsname name{};
    // On failure mMachineName keeps its earlier value.
    if (uname(&name) != 0) return false;
    mMachineName = name.machine;
    return IsBetterThan3GMachine(mMachineName);
}

std::string GlueContext::AppGetLanguageCode() const {
    const auto& languages = mFoundation.Defaults().ObjectForKey("AppleLanguages");
    // The order matters: element 0 may be read only once the value is known to be a non-empty
    // array.
    if (!languages.IsArray() || languages.GetArray().empty() || !languages.GetArray()[0].IsString()) return "en";
    return SupportedLanguageCode(languages.GetArray()[0].String());
}

void GlueContext::AppShowSplash() {
    // A splash already held makes a second call do nothing, so one view at most is added.
    if (mSplashView || !mpApplication || !mpApplication->KeyWindow()) return;
    auto image = mpApplication->ImageNamed("Default");
    if (!image) return;
    mSplashView = std::make_shared<QZ::Platform::UI::ImageView>();
    mSplashView->SetImage(std::move(image));
    mSplashView->SetImageName("Default");
    mpApplication->KeyWindow()->AddSubview(mSplashView);
}

void GlueContext::AppRemoveSplash() {
    if (!mSplashView) return;
    // Detach first, while the pointer is still held; the reset then lets AppShowSplash build a new
    // view.
    mSplashView->RemoveFromSuperview();
    mSplashView.reset();
}

ModalBox::ModalBox(std::string message, std::string title, const std::string (&buttons)[3], int32_t buttonCount)
    : mAlert(std::make_shared<QZ::Platform::UI::AlertView>(std::move(title), std::move(message), this, "",
                                                           std::vector<std::string>{})) {
    // The bound of 3 is the array's size, so a larger buttonCount cannot read past it, and zero or
    // less adds no button.
    for (int32_t i = 0; i < 3 && i < buttonCount; ++i) mAlert->AddButtonWithTitle(buttons[i]);
}

void ModalBox::Show(QZ::Platform::UI::Window& window) {
    // Clears the index left by an earlier showing until DidDismissWithButtonIndex stores the new
    // one.
    mResult = -1;
    mAlert->Show(window);
}

void ModalBox::DidDismissWithButtonIndex(QZ::Platform::UI::AlertView&, int index) {
    mResult = index;
    mWasClicked = true;
}

}  // namespace QZ::Glue
