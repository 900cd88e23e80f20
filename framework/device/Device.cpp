/*
 * Answers questions about the device and its user from the system's property strings, and owns the
 * handler that follows the device's orientation. Init creates that handler, the listener calls and
 * GetOrientation pass straight through to it, and Shutdown stops it before freeing it. Listeners
 * can therefore be added only between Init and Shutdown; at other times the call is dropped and
 * the orientation reads as none.
 */
#include "framework/device/Device.h"

#include "framework/app/ModuleRegistry.h"

namespace QZMCore {

namespace {

IModuleInstance* CreateDevice(ICoreAllocator* allocator, ISystem*, int32_t) {
    return QZ::Allocator::NewObject<DeviceIos>(allocator, DeviceIos::kAllocationName);
}

}  // namespace

// Frees a handler that is still held; after Shutdown the pointer is null and nothing happens.
Device::~Device() { DestroyOrientationHandler(); }

bool Device::Init(ISystem* system, const ModuleInfo* info, ICoreAllocator* allocator) {
    ModuleBase::Init(system, info, allocator);
    // Settled before the first allocation, because DestroyOrientationHandler gives the handler
    // back through the same mpAllocator.
    if (!mpAllocator) mpAllocator = QZ::Allocator::GetDefaultAllocator();
    mpOrientationHandler = QZ::Allocator::NewObject<DeviceOrientationHandlerIos>(
        mpAllocator, "QZMCore::DeviceOrientationHandlerIos");
    if (mpOrientationHandler) mpOrientationHandler->Init(system, mpAllocator, this);
    return true;
}

void Device::Shutdown() {
    // Has to come before the handler is freed: it takes the handler off the dispatcher and stops
    // the platform's notifications, so no later message is delivered to a deleted object.
    if (mpOrientationHandler) mpOrientationHandler->Shutdown();
    DestroyOrientationHandler();
    ModuleBase::Shutdown();
}

void Device::DestroyOrientationHandler() {
    if (!mpOrientationHandler) return;
    QZ::Allocator::DeleteObject(mpAllocator, mpOrientationHandler);
    mpOrientationHandler = nullptr;
}

// Without a system the answer is an empty string, not null.
const char* Device::Property(const char* key) const {
    return mpSystem ? mpSystem->GetPropertyString(key) : "";
}

const char* Device::GetKey() const { return Property("sys.dev.name"); }
const char* Device::GetManufacturer() { return Property("sys.dev.manufacturer"); }
const char* Device::GetModel() { return Property("sys.dev.model"); }
const char* Device::GetUniqueId() { return Property("sys.dev.uniqueId"); }
const char* Device::GetOsName() { return Property("sys.os.stdname"); }
const char* Device::GetOsVersion() { return Property("sys.os.version"); }
const char* Device::GetPhoneNumber() { return Property("sys.dev.phoneNumber"); }
const char* Device::GetLanguage() { return Property("sys.language"); }
const char* Device::GetLocale() { return Property("sys.locale"); }

void Device::AddOrientationListener(IDeviceOrientationListener* listener) {
    if (mpOrientationHandler) mpOrientationHandler->AddListener(listener);
}

void Device::RemoveOrientationListener(IDeviceOrientationListener* listener) {
    if (mpOrientationHandler) mpOrientationHandler->RemoveListener(listener);
}

int32_t Device::GetOrientation() {
    return mpOrientationHandler ? mpOrientationHandler->GetOrientation() : kDeviceOrientationNone;
}

void RegisterDeviceModule() {
    ModuleRegistry::Register(kDeviceModuleKey,
                             ModuleRegistryEntry(&CreateDevice, kDeviceModuleId, 0, kDeviceModuleKey,
                                                 kDeviceModuleDescription, 0, 0));
}

}  // namespace QZMCore
