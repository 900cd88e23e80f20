#pragma once
// Maps a UDP port on the local network's Internet gateway device: finds the gateway by SSDP, reads
// its description over HTTP, and talks SOAP to its connection service to learn the external
// address and to add, query or delete a port mapping. One reference-counted instance, driven by its
// idle callback in the connection manager's table; it does nothing until given a command or a macro
// (a list of commands run one after the other).
//
// Commands ('disc', 'desc', 'sdsc', 'gvar', 'gadr', 'ggpt', 'gprt', 'dprt', 'aprt') are refused
// with -1 while another runs, before a gateway is found, or without a connection service. Every
// answer, good or bad, returns the mapper to idle, with 'lerr' telling the UPnP error or the HTTP
// result of a failure.
//
// A discovery answer is believed only when its location names the answering device's own address,
// and the texts put into SOAP bodies are XML-escaped.
//
// Memory comes from NetMemAlloc with the tag 'pupp' and the memory group read at creation.

#include <cstdint>
#include <netinet/in.h>

struct NetUpnpHooks;
class ProtoHttp;
class ProtoUdp;

class UpnpPortMapper {
public:
    static constexpr int32_t kMaxServices = 5;
    static constexpr uint32_t kSearchPeriodMs = 15000;
    static constexpr int32_t kRequestSize = 2048;
    static constexpr int32_t kResponseSize = 16384;

    // Status bits ('stat').
    static constexpr int32_t kAnswered = 1;        // an SSDP answer arrived
    static constexpr int32_t kDescribed = 2;       // description read, connection service found
    static constexpr int32_t kExternalKnown = 4;
    static constexpr int32_t kMappingAdded = 8;
    static constexpr int32_t kMappingDeleted = 16;

    // The instance, made on the first call and counted on later ones; null when memory is short.
    static UpnpPortMapper* Create();
    // Drops a reference; the last one frees the instance.
    static void Destroy(UpnpPortMapper* mapper);
    // One step; the idle callback runs it.
    static void Update(UpnpPortMapper* mapper);

    // 'abrt', 'extp', 'host', 'ldur', 'port', 'intp', 'spam', 'macr' ('addp', 'dscg', 'test',
    // 'upnp'), and the commands above ('gvar' takes its variable name as the pointer's text, 'ggpt'
    // its index as the value). 0, or -1 for a refused command or an unknown selector.
    static int32_t Control(UpnpPortMapper* mapper, int32_t selector, int32_t value, int32_t value2, void* pointer);
    // 'stat', 'ctrl', 'idle', 'done', 'disc', 'extn', 'extp', 'intp', 'lerr', 'macr' (and the
    // command name into the buffer), 'dnam', 'durn', 'body', 'rbdy'; others go to the HTTP client.
    static int32_t Status(UpnpPortMapper* mapper, int32_t selector, void* buffer, int32_t size);

    // The hooks through which the connection manager creates, drives and asks the mapper.
    static const NetUpnpHooks& Hooks();

    UpnpPortMapper(const UpnpPortMapper&) = delete;
    UpnpPortMapper& operator=(const UpnpPortMapper&) = delete;

private:
    UpnpPortMapper() = default;
    ~UpnpPortMapper() = default;

    struct MacroStep {
        int32_t mSelector;  // 0 ends the list
        int32_t mValue;
    };
    struct Device {
        bool mbFound = false;
        char mUrlBase[64] = {};
        char mUdn[64] = {};
        char mName[127] = {};  // manufacturer, model name and model number
    };
    struct Mapping {
        uint32_t mClient = 0;  // host order
        int32_t mPort = 0;
        int32_t mEnabled = 0;
        char mDescription[31] = {};
    };
    struct Service {
        char mType[64] = {};
        char mScpdUrl[128] = {};
        char mControlUrl[256] = {};
    };
    struct Arg {
        const char* mName;
        const char* mValue;
    };

    int32_t mRefCount = 1;
    int32_t mGroupId = 0;
    void* mpGroupData = nullptr;
    ProtoUdp* mpUdp = nullptr;
    ProtoHttp* mpHttp = nullptr;
    uint32_t mLocalAddress = 0;  // host order; read when first needed
    uint32_t mSearchTick = 0;
    sockaddr_in mSsdpAddress{};
    int32_t mStatus = 0;
    int32_t mServiceIndex = 0;
    char mDescriptionUrl[128] = {};
    Device mDevice;
    uint32_t mExternalAddress = 0;  // host order
    Mapping mMapping;
    int32_t mServiceCount = 0;
    Service mServices[kMaxServices];
    int32_t mState = 0;
    int32_t mRequestLength = 0;
    int32_t mLastHttp = 0;   // a failed receive's result
    int32_t mLastError = 0;  // the gateway's UPnP error code
    int32_t mRemoteHost = -1;  // -1 and 0 are sent empty
    int32_t mExternalPort = 3658;
    int32_t mInternalPort = 3658;
    int32_t mLeaseDuration = 14400;
    const MacroStep* mpMacro = nullptr;  // the macro's current command
    bool mbInProgress = false;
    bool mbEnabled = true;
    bool mbMappingExists = false;
    int8_t mDebug = 0;
    bool mbBound = false;
    char mCommand[64] = {};
    char mRequest[kRequestSize] = {};
    char mResponse[kResponseSize] = {};

    friend struct UpnpOps;
};
