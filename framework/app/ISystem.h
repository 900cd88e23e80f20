#pragma once
// The root object of the framework, handed to every module and framework component in its Init.
// This declares what the message server's users, the modules, the life cycle and the power manager
// ask of it; the system object implements it.

#include <cstdint>

class ICoreAllocator;

namespace QZ::Messaging {
class Server;
}

namespace QZMCore {

class LifeCycle;
class IModuleManager;

class ISystem {
public:
    virtual ~ISystem() = default;

    // Nanoseconds since the system started.
    virtual uint64_t GetElapsedTime() = 0;
    // Property values by key; an absent key reads as the empty text, 0 or false. The text stays
    // valid until the property changes.
    virtual bool HasProperty(const char* key) = 0;
    virtual const char* GetPropertyString(const char* key) = 0;
    virtual int32_t GetPropertyInt(const char* key) = 0;
    virtual bool GetPropertyBool(const char* key) = 0;
    virtual LifeCycle* GetLifeCycle() = 0;
    virtual IModuleManager* GetModuleManager() = 0;
    virtual QZ::Messaging::Server* GetDispatcher() = 0;
    virtual ICoreAllocator* GetAllocator() = 0;
};

}  // namespace QZMCore
