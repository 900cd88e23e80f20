#pragma once
// The store module's state for one program: the catalogue of the maker's other games with its
// page cache and login, and the device facts they share (idiom, status-bar orientation,
// reachability, country). It installs the entries the social core calls. Nothing is
// process-wide: the program owns one, tests make fresh ones.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/FoundationContext.h"
#include "platform/foundation/net/Reachability.h"
#include "platform/shell/Screen.h"
#include "platform/uikit/Application.h"
#include "social/core/ISocialCore.h"

namespace QZ::Store {

class DMGCatalogue;
class MTXStoreScreens;
class MTXStoreController;

class StoreContext {
public:
    // `deviceIdiom`: 0 phone, 1 tablet.
    StoreContext(Social::ISocialCore& core, Platform::Foundation::FoundationContext& foundation,
                 Platform::UI::Application& application, int32_t deviceIdiom = 0);
    ~StoreContext();
    StoreContext(const StoreContext&) = delete;
    StoreContext& operator=(const StoreContext&) = delete;

    // Sets the core's catalogue and store-screen hooks to this context's entries.
    void InstallHooks();

    Social::ISocialCore& Core() { return mCore; }
    Platform::Foundation::FoundationContext& Foundation() { return mFoundation; }
    Platform::UI::Application& App() { return mApplication; }
    Platform::Foundation::Reachability& GetReachability() { return mReachability; }
    DMGCatalogue& Catalogue() { return *mCatalogue; }
    MTXStoreScreens& StoreScreens() { return *mStoreScreens; }
    // The open store's controller, or null (none of the game's natives opens it).
    MTXStoreController* StoreController();

    bool IsIpad() const { return mDeviceIdiom == 1; }
    // The application's status-bar orientation (platform/shell's): 1 portrait, 2 upside down, 3
    // and 4 landscape.
    int32_t StatusBarOrientation() const { return Platform::GetStatusBarOrientation(); }
    void SetStatusBarOrientation(int32_t orientation) { Platform::SetStatusBarOrientation(orientation); }
    int32_t DeviceOrientation() const { return mDeviceOrientation; }
    void SetDeviceOrientation(int32_t orientation) { mDeviceOrientation = orientation; }
    // The current locale's country code (from LC_ALL, LC_MESSAGES or LANG; "US" without one).
    const std::string& CountryCode() const { return mCountryCode; }
    void SetCountryCode(std::string code) { mCountryCode = std::move(code); }

    void DebugLog(const std::string& text) { mCore.CoreMainLog(text); }

    // Keeps an object alive until the run loop's next turn: screens and requests that end
    // themselves from inside their own calls (a back link, the Exit button) go this way.
    void Retire(std::shared_ptr<void> object);

private:
    Social::ISocialCore& mCore;
    Platform::Foundation::FoundationContext& mFoundation;
    Platform::UI::Application& mApplication;
    Platform::Foundation::Reachability mReachability;
    int32_t mDeviceIdiom;
    int32_t mDeviceOrientation = 1;
    std::string mCountryCode;
    bool mbHooksInstalled = false;
    std::unique_ptr<DMGCatalogue> mCatalogue;
    std::unique_ptr<MTXStoreScreens> mStoreScreens;
    // Last: what was retired goes before the states it refers to.
    std::vector<std::shared_ptr<void>> mRetired;
};

}  // namespace QZ::Store
