#pragma once
// The main screen and the current device as the view layer reports them: the screen's bounds and
// scale are platform/shell's (the program's window or surface); the device's facts are the
// framework's (uname, the host name, the id kept in Documents). Linux machines are phones here
// (idiom 0) in portrait.

#include <string>

#include "platform/uikit/Geometry.h"

namespace QZ::Platform::UI {

class Screen {
public:
    static Rect Bounds();
    static double Scale();
    // The bounds less a shown status bar of 20 points at the top.
    static Rect ApplicationFrame(bool statusBarHidden);
};

class Device {
public:
    // `documentsFolder`: where the unique id is kept.
    explicit Device(const std::string& documentsFolder);
    const std::string& Model() const { return mModel; }
    const std::string& Name() const { return mName; }
    const std::string& SystemName() const { return mSystemName; }
    const std::string& SystemVersion() const { return mSystemVersion; }
    const std::string& UniqueIdentifier() const { return mUniqueId; }
    int UserInterfaceIdiom() const { return 0; }

private:
    std::string mModel, mName, mSystemName, mSystemVersion, mUniqueId;
};

}  // namespace QZ::Platform::UI
