#pragma once
// The device module (id 300): the device's and the user's settings (manufacturer, model, unique
// id, operating system, language, locale), read from the system's "sys." properties, and the
// device's orientation through the orientation handler it owns.

#include <cstdint>

#include "framework/app/ModuleBase.h"
#include "framework/device/DeviceOrientationHandler.h"

namespace QZMCore {

inline constexpr int32_t kDeviceModuleId = 300;
inline constexpr char kDeviceModuleKey[] = "Device";
inline constexpr char kDeviceModuleDescription[] = "device hardware";

// The texts belong to the system's properties and stay valid until the property changes.
class IDevice : public IModule {
public:
    virtual const char* GetManufacturer() = 0;
    virtual const char* GetModel() = 0;
    virtual const char* GetUniqueId() = 0;
    virtual const char* GetOsName() = 0;
    virtual const char* GetOsVersion() = 0;
    virtual const char* GetPhoneNumber() = 0;
    virtual const char* GetLanguage() = 0;
    virtual const char* GetLocale() = 0;
    // Forwarded to the orientation handler; nothing (or 0) without one.
    virtual void AddOrientationListener(IDeviceOrientationListener* listener) = 0;
    virtual void RemoveOrientationListener(IDeviceOrientationListener* listener) = 0;
    virtual int32_t GetOrientation() = 0;
};

class Device : public ModuleBase<IDevice> {
public:
    Device() = default;
    ~Device() override;

    // Also creates the orientation handler; without it the module has no orientation support.
    bool Init(ISystem* system, const ModuleInfo* info, ICoreAllocator* allocator) override;
    void Shutdown() override;
    // The device's name ("sys.dev.name"), not the descriptor's key.
    const char* GetKey() const override;

    const char* GetManufacturer() override;
    const char* GetModel() override;
    const char* GetUniqueId() override;
    const char* GetOsName() override;
    const char* GetOsVersion() override;
    const char* GetPhoneNumber() override;
    const char* GetLanguage() override;
    const char* GetLocale() override;
    void AddOrientationListener(IDeviceOrientationListener* listener) override;
    void RemoveOrientationListener(IDeviceOrientationListener* listener) override;
    int32_t GetOrientation() override;

protected:
    const char* Property(const char* key) const;
    void DestroyOrientationHandler();

    DeviceOrientationHandler* mpOrientationHandler = nullptr;
};

class DeviceIos : public Device {
public:
    static constexpr const char* kAllocationName = "QZMCore::DeviceIos";
};

// Registers the descriptor "Device" (id 300, index 0, created on first use).
void RegisterDeviceModule();

}  // namespace QZMCore
