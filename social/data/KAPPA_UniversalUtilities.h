#pragma once
// The social screens' device questions (idiom, retina, interface orientation, screen size in that
// orientation), answered once and cached.

#include <cstdint>

namespace QZ::Social {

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

}  // namespace QZ::Social
