/*
 * Finds the internet gateway on the local network by multicast search, reads its XML description
 * and asks it over SOAP for its external address and for UDP port mappings. One shared mapper
 * holds a single command state and at most one HTTP request. Control starts a command, and Update,
 * also run from the network library's idle callback, polls for the answer and stores what it says.
 * Commands depend on each other: nothing but a search or a macro runs before a device is found,
 * and SOAP calls need a service from the description. A macro chains commands, starting its next
 * step whenever the mapper is idle.
 */
#include "net/lib/UpnpPortMapper.h"

#include <arpa/inet.h>
#include <cstring>
#include <new>

#include "net/lib/NetCode.h"
#include "net/lib/NetConn.h"
#include "net/lib/NetMem.h"
#include "net/lib/NetPlatform.h"
#include "net/lib/NetText.h"
#include "net/lib/ProtoHttp.h"
#include "net/lib/ProtoUdp.h"
#include "net/lib/XmlPathReader.h"

namespace {

// The same tag must go to NetMemAlloc in Create and to every NetMemFree of that block.
constexpr int32_t kTag = NetCode("pupp");
constexpr int32_t kPacketSize = 1024;
constexpr int32_t kPacketCount = 4;
constexpr int32_t kHttpBufferSize = 1024;

// Command states, and the selectors that name them ('ctrl').
enum : int32_t { kIdle, kDiscover, kDescribe, kServiceDescribe, kQueryVariable, kExternal, kGetMapping, kDelete, kAdd };
// Indexed by mState in Status 'ctrl', so the order and number of entries must follow the enum
// above. State kDescribe, value 2, reads the third entry, 'desc'.
constexpr int32_t kStateSelectors[] = {NetCode("idle"), NetCode("disc"), NetCode("desc"),
                                       NetCode("sdsc"), NetCode("gvar"), NetCode("gadr"),
                                       NetCode("gprt"), NetCode("dprt"), NetCode("aprt")};

// The SSDP search, sent with its terminating NUL.
constexpr char kSearch[] =
    "M-SEARCH * HTTP/1.1\r\nHost:239.255.255.250:1900\r\n"
    "ST:urn:schemas-upnp-org:device:WANConnectionDevice:1\r\nMan:\"ssdp:discover\"\r\nMX:3\r\n\r\n";
static_assert(sizeof kSearch == 132);

// Path to the UPnP error number inside a SOAP fault. Answer looks it up only after HTTP status
// 500.
constexpr char kFaultCode[] = "%*:Envelope.%*:Body.%*:Fault.detail.UPnPError.errorCode";

constexpr int32_t kErrActionFailed = 501;
constexpr int32_t kErrNoSuchEntry = 714;
constexpr int32_t kErrConflict = 716;
constexpr int32_t kErrWildcardHostOnly = 726;

// The one mapper that Create hands out again with a higher count. It is set only after creation
// has fully succeeded, and cleared when the last holder lets go.
UpnpPortMapper* gInstance = nullptr;

// A missing buffer or a size of zero or less copies nothing, so Status can be asked for a text
// selector without a buffer.
void CopyText(char* buffer, int32_t size, const char* text) {
    if (buffer && size > 0) NetText::CopyN(buffer, size, text, size);
}

// Builds a request body within its buffer; anything that does not fit marks it full.
struct BodyWriter {
    // Borrowed from the caller, with mSize counting the byte kept for the final NUL.
    char* mpOut;
    int32_t mSize;
    int32_t mLength = 0;
    bool mbFull = false;

    // One byte stays free for the NUL: with mSize 8, seven characters fit and the eighth sets
    // mbFull. The length then stops growing, so Finish can write its NUL inside the buffer however
    // much more text arrives.
    void Put(char c) {
        if (mLength < mSize - 1) {
            mpOut[mLength++] = c;
        } else {
            mbFull = true;
        }
    }
    void Text(const char* text) {
        while (*text) Put(*text++);
    }
    // For values placed between tags or in quoted attributes. Markup goes through Text, since
    // escaping it would destroy the tags.
    void Escaped(const char* text) {
        for (; *text; ++text) {
            switch (*text) {
            case '&': Text("&amp;"); break;
            case '<': Text("&lt;"); break;
            case '>': Text("&gt;"); break;
            case '"': Text("&quot;"); break;
            case '\'': Text("&apos;"); break;
            default: Put(*text);
            }
        }
    }
    // Returns the length without the NUL, or -1 if anything was dropped. Soap gives up on -1, so a
    // cut-off body is not posted.
    int32_t Finish() {
        mpOut[mLength] = 0;
        return mbFull ? -1 : mLength;
    }
};

// True when the URL is http or https and its host is the dotted address `address` (host order).
bool PointsAt(const char* url, uint32_t address) {
    const char* host = nullptr;
    if (NetText::CompareNoCaseN(url, "http://", 7) == 0) host = url + 7;
    if (NetText::CompareNoCaseN(url, "https://", 8) == 0) host = url + 8;
    if (!host) return false;
    char text[16];
    int32_t length = 0;
    while (host[length] && host[length] != ':' && host[length] != '/') {
        if (length == int32_t(sizeof text) - 1) return false;
        text[length] = host[length];
        ++length;
    }
    text[length] = 0;
    // An address of 0 matches nothing. UrlAddress returns 0 when it finds no usable host, so a
    // gateway unknown in that way cannot be equal to an unreadable one here.
    return address != 0 && NetPlatform::AddressFromText(text) == address;
}

// The dotted address of an http or https URL's host in host order, or 0.
uint32_t UrlAddress(const char* url) {
    const char* host = nullptr;
    if (NetText::CompareNoCaseN(url, "http://", 7) == 0) host = url + 7;
    if (NetText::CompareNoCaseN(url, "https://", 8) == 0) host = url + 8;
    if (!host) return 0;
    char text[16];
    int32_t length = 0;
    while (host[length] && host[length] != ':' && host[length] != '/') {
        if (length == int32_t(sizeof text) - 1) return 0;
        text[length] = host[length];
        ++length;
    }
    text[length] = 0;
    return NetPlatform::AddressFromText(text);
}

bool IsAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// "urn:" domain ":service:" type ":" version, as the UPnP device architecture writes service
// types. The text goes into the SOAPAction header, so nothing else may pass.
bool IsServiceType(const char* text) {
    if (std::strncmp(text, "urn:", 4) != 0) return false;
    const char* p = text + 4;
    const char* start = p;
    while (IsAlnum(*p) || *p == '.' || *p == '-') ++p;
    if (p == start || std::strncmp(p, ":service:", 9) != 0) return false;
    p += 9;
    start = p;
    while (IsAlnum(*p) || *p == '-' || *p == '_') ++p;
    if (p == start || p - start > 64 || *p != ':') return false;
    start = ++p;
    while (*p >= '0' && *p <= '9') ++p;
    return p != start && *p == 0;
}

}  // namespace

// The steps behind Update and Control. They are static and keep nothing themselves: all changing
// state is in the mapper passed in.
struct UpnpOps {
    using Mapper = UpnpPortMapper;
    using MacroStep = UpnpPortMapper::MacroStep;
    using Arg = UpnpPortMapper::Arg;

    // Each macro is a row of selector and value pairs ended by selector 0. Every 'aprt' has
    // another step before it, which Command needs because it may move mpMacro back by one.
    static constexpr MacroStep kDiscoverMacro[] = {{NetCode("disc"), 0}, {NetCode("desc"), 0}, {NetCode("gadr"), 0}, {0, 0}};
    static constexpr MacroStep kAddMacro[] = {{NetCode("gprt"), 0}, {NetCode("aprt"), 0}, {0, 0}};
    static constexpr MacroStep kMapMacro[] = {{NetCode("disc"), 0}, {NetCode("desc"), 0}, {NetCode("gadr"), 0},
                                              {NetCode("gprt"), 0}, {NetCode("aprt"), 0}, {0, 0}};
    // Adds, reads and deletes a mapping under changing settings. Remote hosts 0 and -1 both stand
    // for any host, and the 'host' and 'extp' steps only store a value, so they finish without a
    // request.
    static constexpr MacroStep kTestMacro[] = {
        {NetCode("disc"), 0}, {NetCode("desc"), 0}, {NetCode("sdsc"), 0}, {NetCode("gadr"), 0},
        {NetCode("gprt"), 0}, {NetCode("aprt"), 0}, {NetCode("dprt"), 0}, {NetCode("host"), 0},
        {NetCode("aprt"), 0}, {NetCode("gprt"), 0}, {NetCode("dprt"), 0}, {NetCode("host"), -1},
        {NetCode("extp"), 0}, {NetCode("aprt"), 0}, {NetCode("gprt"), 0}, {NetCode("dprt"), 0},
        {NetCode("extp"), 3000}, {NetCode("aprt"), 0}, {NetCode("gprt"), 0}, {NetCode("dprt"), 0},
        {0, 0}};

    static const MacroStep* FindMacro(int32_t name) {
        switch (name) {
        case NetCode("addp"): return kAddMacro;
        case NetCode("dscg"): return kDiscoverMacro;
        case NetCode("test"): return kTestMacro;
        case NetCode("upnp"): return kMapMacro;
        default: return nullptr;
        }
    }

    static void Idle(void* context, uint32_t) { Mapper::Update(static_cast<Mapper*>(context)); }

    // With no host set, MappingKey leaves its text empty and Soap writes an empty NewRemoteHost
    // element, which in UPnP means any remote host.
    static bool RemoteHostSet(const Mapper* m) { return m->mRemoteHost != 0 && m->mRemoteHost != -1; }

    // Forgets the gateway and everything learnt from it.
    static void Forget(Mapper* m) {
        m->mDescriptionUrl[0] = 0;
        m->mDevice = {};
        m->mExternalAddress = 0;
        m->mMapping = {};
        m->mbMappingExists = false;
        m->mServiceCount = 0;
        m->mServiceIndex = 0;
        m->mStatus = 0;
        m->mLastError = 0;
        m->mLastHttp = 0;
    }

    // Starts a GET (no body) or a POST of the request body; -1 when it could not be formatted.
    static int32_t Send(Mapper* m, const char* command, const char* url, const char* header, int32_t state) {
        if (m->mbInProgress) {
            m->mState = kIdle;  // never two requests at once
            return -1;
        }
        // Cleared for each request, so after an answer 'lerr' speaks of that request and not of an
        // earlier one.
        m->mLastError = 0;
        m->mLastHttp = 0;
        ProtoHttp::Control(m->mpHttp, NetCode("keep"), 0, 0, nullptr);
        ProtoHttp::Control(m->mpHttp, NetCode("apnd"), 0, 0, const_cast<char*>(header));
        const int32_t result = state == kDescribe || state == kServiceDescribe
                                   ? ProtoHttp::Get(m->mpHttp, url, false)
                                   : ProtoHttp::Post(m->mpHttp, url, m->mRequest, m->mRequestLength, false);
        // The states after kServiceDescribe are those that post, so this comparison relies on the
        // enum order. A body not taken whole counts as failed: 500 of 700 bytes gives mLastHttp
        // -6. The state is left as it was, and the command does not start.
        if (result < 0 || (state > kServiceDescribe && result < m->mRequestLength)) {
            m->mLastHttp = result < 0 ? result : -6;
            return -1;
        }
        // Kept for ResponseElement, which builds the name of the expected answer from it.
        CopyText(m->mCommand, sizeof m->mCommand, command);
        m->mState = state;
        m->mbInProgress = true;
        return 0;
    }

    // A GET needs no SOAP headers, so the appended header text is empty.
    static int32_t Fetch(Mapper* m, const char* command, const char* url, int32_t state) {
        return Send(m, command, url, "", state);
    }

    // Formats the SOAP request for the action on the service in use and posts it.
    static int32_t Soap(Mapper* m, const char* action, const Arg* args, int32_t count, int32_t state) {
        // Everything goes to the service at mServiceIndex, which ReadExternalAddress may have
        // moved on from the first one.
        const Mapper::Service& service = m->mServices[m->mServiceIndex];
        BodyWriter body{m->mRequest, Mapper::kRequestSize};
        body.Text("<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                  "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">\r\n <s:Body>\r\n  <u:");
        body.Text(action);
        body.Text(" xmlns:u=\"");
        body.Escaped(service.mType);
        body.Text("\">\r\n");
        for (int32_t i = 0; i < count; ++i) {
            body.Text("   <");
            body.Text(args[i].mName);
            // An empty value becomes a self-closing element, such as "<NewRemoteHost />", so the
            // argument is still present in the request.
            if (!*args[i].mValue) {
                body.Text(" />\r\n");
                continue;
            }
            body.Put('>');
            body.Escaped(args[i].mValue);
            body.Text("</");
            body.Text(args[i].mName);
            body.Text(">\r\n");
        }
        body.Text("  </u:");
        body.Text(action);
        body.Text(">\r\n </s:Body>\r\n</s:Envelope>\r\n\r\n");
        const int32_t length = body.Finish();
        if (length < 0) return -1;
        // Must be set before Send, which posts this many bytes and measures the result against it.
        m->mRequestLength = length;
        char header[256];
        NetText::Printf(header, sizeof header,
                        "Content-Type: text/xml; charset=\"utf-8\"\r\nSOAPAction: \"%s#%s\"\r\nCache-Control: no-cache\r\n",
                        service.mType, action);
        return Send(m, action, service.mControlUrl, header, state);
    }

    // The remote host, external port and protocol that name a mapping.
    struct MappingKey {
        char mHost[16] = {};
        char mPort[12] = {};
        explicit MappingKey(const Mapper* m) {
            if (RemoteHostSet(m)) NetText::Printf(mHost, sizeof mHost, "%a", m->mRemoteHost);
            NetText::Printf(mPort, sizeof mPort, "%d", m->mExternalPort);
        }
    };

    static int32_t MappingAction(Mapper* m, const char* action, int32_t state) {
        const MappingKey key(m);
        // The arguments only point into key, which is enough because Soap copies them into the
        // request body before it returns.
        const Arg args[] = {{"NewRemoteHost", key.mHost}, {"NewExternalPort", key.mPort}, {"NewProtocol", "UDP"}};
        return Soap(m, action, args, 3, state);
    }

    static int32_t AddPortMapping(Mapper* m) {
        // Asked for once and then kept. A result of -1 is stored as 0, so the next add asks again.
        if (m->mLocalAddress == 0) {
            const int32_t address = NetConn::Status(NetCode("addr"), 0, nullptr, 0);
            m->mLocalAddress = address == -1 ? 0 : uint32_t(address);
        }
        const MappingKey key(m);
        char internalPort[12], client[16], enabled[12], lease[12];
        NetText::Printf(internalPort, sizeof internalPort, "%d", m->mInternalPort);
        NetText::Printf(client, sizeof client, "%a", m->mLocalAddress);
        NetText::Printf(enabled, sizeof enabled, "%d", int32_t(m->mbEnabled));
        NetText::Printf(lease, sizeof lease, "%d", m->mLeaseDuration);
        const Arg args[] = {{"NewRemoteHost", key.mHost},
                            {"NewExternalPort", key.mPort},
                            {"NewProtocol", "UDP"},
                            {"NewInternalPort", internalPort},
                            {"NewInternalClient", client},
                            {"NewEnabled", enabled},
                            {"NewPortMappingDescription", "QZ Tunnel"},
                            {"NewLeaseDuration", lease}};
        return Soap(m, "AddPortMapping", args, 8, kAdd);
    }

    // Starts one command and returns 0, or -1 if it is refused. The checks run from least to most
    // needed: 'disc' and 'macr' require only an idle mapper, 'desc' a found device, and the rest a
    // described service.
    static int32_t Command(Mapper* m, int32_t selector, int32_t value, const void* pointer) {
        if (m->mState != kIdle || m->mbInProgress) return -1;
        if (selector == NetCode("disc")) {
            Forget(m);
            // Dating the last search one full period back makes the next Discover send at once.
            m->mSearchTick = NetPlatform::GetTickMs() - Mapper::kSearchPeriodMs;
            m->mState = kDiscover;
            return 0;
        }
        if (selector == NetCode("macr")) {
            const MacroStep* macro = FindMacro(value);
            if (!macro) return -1;
            m->mpMacro = macro;
            // Starts the first step here, since Update moves mpMacro forward before it runs a
            // step. The step's result is not looked at: a refused step leaves the mapper idle, and
            // the macro goes on with the next one.
            Mapper::Control(m, macro->mSelector, macro->mValue, 0, nullptr);
            return 0;
        }
        if (!m->mDevice.mbFound) return -1;
        if (selector == NetCode("desc")) return Fetch(m, "Description", m->mDescriptionUrl, kDescribe);
        if (m->mServiceCount == 0) return -1;
        switch (selector) {
        case NetCode("sdsc"):
            return Fetch(m, "ServiceDesc", m->mServices[m->mServiceIndex].mScpdUrl, kServiceDescribe);
        case NetCode("gvar"): {
            // The answer to 'gvar' is not parsed. A caller reads it as text through Status 'body'.
            if (!pointer) return -1;
            const Arg args[] = {{"varName", static_cast<const char*>(pointer)}};
            return Soap(m, "QueryStateVariable", args, 1, kQueryVariable);
        }
        case NetCode("gadr"):
            return Soap(m, "GetExternalIPAddress", nullptr, 0, kExternal);
        case NetCode("ggpt"): {
            char index[12];
            NetText::Printf(index, sizeof index, "%d", value);
            const Arg args[] = {{"NewPortMappingIndex", index}};
            return Soap(m, "GetGenericPortMappingEntry", args, 1, kGetMapping);
        }
        case NetCode("gprt"):
            return MappingAction(m, "GetSpecificPortMappingEntry", kGetMapping);
        case NetCode("dprt"):
            return MappingAction(m, "DeletePortMapping", kDelete);
        case NetCode("aprt"):
            if (!m->mbMappingExists) return AddPortMapping(m);
            // Delete the old mapping first; a running macro comes back to this add afterwards.
            if (m->mpMacro) --m->mpMacro;
            return MappingAction(m, "DeletePortMapping", kDelete);
        default:
            return -1;
        }
    }

    // Discovery: the search every period, then one answer per step.
    static void Discover(Mapper* m) {
        const uint32_t now = NetPlatform::GetTickMs();
        // The unsigned difference stays right when the tick counter wraps past zero. Discovery has
        // no end of its own: it repeats the search each period until an answer fits or 'abrt'
        // stops it.
        if (now - m->mSearchTick >= Mapper::kSearchPeriodMs) {
            m->mSearchTick = now;
            // Bound on the first search and tried again on each later one until it succeeds.
            if (!m->mbBound) m->mbBound = ProtoUdp::Bind(m->mpUdp, 0) >= 0;
            ProtoUdp::SendTo(m->mpUdp, kSearch, sizeof kSearch, reinterpret_cast<const sockaddr*>(&m->mSsdpAddress));
        }
        ProtoUdp::Update(m->mpUdp);
        // One byte longer than what Recv may fill, for the NUL that the text searches below need.
        char packet[kPacketSize + 1];
        sockaddr_in from{};
        const int32_t length = ProtoUdp::Recv(m->mpUdp, packet, kPacketSize, reinterpret_cast<sockaddr*>(&from));
        if (length <= 0) return;
        packet[length] = 0;
        // Set by any packet, before it is checked, so it shows only that something replied.
        m->mStatus |= Mapper::kAnswered;
        if (std::strncmp(packet, "HTTP", 4) != 0 ||
            !NetText::FindNoCase(packet, "urn:schemas-upnp-org:device:wanconnectiondevice")) {
            return;
        }
        // The leading newline ties the match to the start of a header line. It and "Location:"
        // make the 10 characters skipped below.
        const char* location = NetText::FindNoCase(packet, "\nLocation:");
        if (!location) return;
        location += 10;
        while (*location == ' ' || *location == '\t') ++location;
        char url[sizeof m->mDescriptionUrl];
        int32_t n = 0;
        while (location[n] && location[n] != '\r' && location[n] != '\n' && n < int32_t(sizeof url) - 1) {
            url[n] = location[n];
            ++n;
        }
        url[n] = 0;
        // Only the answering device may name where its description lives.
        if (!PointsAt(url, ntohl(from.sin_addr.s_addr))) return;
        std::memcpy(m->mDescriptionUrl, url, sizeof url);
        // PointsAt has accepted the URL, so it contains "//" and the search cannot come back null.
        const char* host = std::strstr(url, "//") + 2;
        const char* end = std::strchr(host, '/');
        NetText::CopyN(m->mDevice.mUrlBase, sizeof m->mDevice.mUrlBase, url, int32_t(end ? end - url : n));
        m->mDevice.mbFound = true;
        m->mState = kIdle;
    }

    // A URL from the description, made absolute against the URL base.
    static void Absolute(const Mapper* m, const char* value, char* out, int32_t size) {
        if (NetText::CompareNoCaseN(value, "http", 4) == 0) {
            NetText::CopyN(out, size, value, size);
        } else {
            NetText::Printf(out, size, "%s%s%s", m->mDevice.mUrlBase, *value == '/' ? "" : "/", value);
        }
    }

    // Returns the buffer it fills, an empty string if the element is missing, so calls can stand
    // directly as arguments. Calls within one expression need separate buffers.
    static const char* Child(const char* element, const char* path, char* buffer, int32_t size) {
        XmlPathReader::GetString(XmlPathReader::Find(element, path), buffer, size, "");
        return buffer;
    }

    static void ReadDescription(Mapper* m) {
        const char* document = m->mResponse;
        char value[256];
        // Requests go only to the device that answered the search: a description naming another
        // host, for its base or a control URL, is not followed at all.
        const uint32_t gateway = UrlAddress(m->mDescriptionUrl);
        // Drops the services, so Command refuses SOAP calls until a later description is accepted.
        const auto ignore = [m] {
            m->mServiceCount = 0;
            m->mStatus &= ~Mapper::kDescribed;
        };
        if (XmlPathReader::GetString(XmlPathReader::Find(document, "root.URLBase"), value, sizeof value, "") > 0) {
            if (!PointsAt(value, gateway)) return ignore();
            const int32_t length = int32_t(std::strlen(value));
            if (value[length - 1] == '/') value[length - 1] = 0;
            NetText::CopyN(m->mDevice.mUrlBase, sizeof m->mDevice.mUrlBase, value, length);
        }
        // Depth first through the device lists, to the first connection device.
        const char* device = XmlPathReader::Find(document, "root.device");
        // In the usual gateway layout this goes from the root device to its WAN device and then to
        // the connection device inside. Where a device has no inner list, the search moves on to
        // the next element, and it ends with null when none is left.
        while (device && !std::strstr(Child(device, ".deviceType", value, sizeof value), "WANConnectionDevice")) {
            const char* inner = XmlPathReader::Find(device, ".deviceList.device");
            device = inner ? inner : XmlPathReader::NextElement(device);
        }
        if (!device) return;
        char manufacturer[64], model[64], number[64];
        Child(device, ".UDN", m->mDevice.mUdn, sizeof m->mDevice.mUdn);
        NetText::Printf(m->mDevice.mName, sizeof m->mDevice.mName, "%s %s %s",
                        Child(device, ".manufacturer", manufacturer, sizeof manufacturer),
                        Child(device, ".modelName", model, sizeof model),
                        Child(device, ".modelNumber", number, sizeof number));
        int32_t count = 0;
        // Collected apart from the mapper, so a service refused halfway leaves no partly filled
        // list behind.
        Mapper::Service services[Mapper::kMaxServices];
        for (const char* service = XmlPathReader::Find(device, ".serviceList.service");
             service && count < Mapper::kMaxServices; service = XmlPathReader::NextSibling(service)) {
            Mapper::Service& record = services[count];
            char type[sizeof record.mType];
            const char* control = XmlPathReader::Find(service, ".controlURL");
            // "WANIPConnection" and "WANPPPConnection" pass, while "WANCommonInterfaceConfig" does
            // not. A skipped service uses up no slot, because count grows only at the end of the
            // loop.
            if (!control || !NetText::FindNoCase(Child(service, ".serviceType", type, sizeof type), "connection") ||
                !IsServiceType(type)) {
                continue;
            }
            XmlPathReader::GetString(control, value, sizeof value, "");
            // Must come before the SCPDURL is read, which reuses the same value buffer.
            Absolute(m, value, record.mControlUrl, sizeof record.mControlUrl);
            if (!PointsAt(record.mControlUrl, gateway)) return ignore();
            Absolute(m, Child(service, ".SCPDURL", value, sizeof value), record.mScpdUrl, sizeof record.mScpdUrl);
            std::memcpy(record.mType, type, sizeof type);
            ++count;
        }
        for (int32_t i = 0; i < count; ++i) m->mServices[i] = services[i];
        m->mServiceCount = count;
        m->mServiceIndex = 0;
        if (m->mServiceCount > 0) m->mStatus |= Mapper::kDescribed;
    }

    // The element under the SOAP body named after the current command's response.
    static const char* ResponseElement(const Mapper* m) {
        char path[128];
        // The doubled percent signs come out single. For AddPortMapping the path is
        // "%*:Envelope.%*:Body.%*:AddPortMappingResponse".
        NetText::Printf(path, sizeof path, "%%*:Envelope.%%*:Body.%%*:%sResponse", m->mCommand);
        return XmlPathReader::Find(m->mResponse, path);
    }

    static void ReadExternalAddress(Mapper* m) {
        const char* response = ResponseElement(m);
        const char* child = XmlPathReader::Find(response, ".NewExternalIPAddress");
        // Falls back to the response element itself when the address has no child element of its
        // own.
        const uint32_t address = XmlPathReader::GetAddress(child ? child : response, 0);
        if (address != 0) {
            m->mExternalAddress = address;
            // The index stays on the service that gave an address, so later mapping requests go
            // there too. With two services the second is the last asked: 1 + 1 is not below 2, and
            // the address stays unknown.
            m->mStatus |= Mapper::kExternalKnown;
        } else if (m->mServiceIndex + 1 < m->mServiceCount) {
            ++m->mServiceIndex;  // ask the next connection service
            Command(m, NetCode("gadr"), 0, nullptr);
        }
    }

    static void ReadMapping(Mapper* m) {
        const char* response = ResponseElement(m);
        m->mMapping.mClient = XmlPathReader::GetAddress(XmlPathReader::Find(response, ".NewInternalClient"), 0);
        m->mMapping.mPort = XmlPathReader::GetInteger(XmlPathReader::Find(response, ".NewInternalPort"), 0);
        m->mMapping.mEnabled = XmlPathReader::GetInteger(XmlPathReader::Find(response, ".NewEnabled"), 0);
        Child(response, ".NewPortMappingDescription", m->mMapping.mDescription, sizeof m->mMapping.mDescription);
        // Makes the next 'aprt' delete this mapping before it adds.
        m->mbMappingExists = true;
    }

    // A refused add is tried again with less asked of the gateway; every retry gives something up,
    // so a gateway that keeps refusing ends the command.
    static void AddRefused(Mapper* m) {
        const int32_t error = m->mLastError;
        if (error == kErrConflict) return;
        if (error == kErrWildcardHostOnly && RemoteHostSet(m)) {
            m->mRemoteHost = 0;
        } else if (error != 0 && m->mLeaseDuration != 0) {  // 725, permanent leases only, among them
            m->mLeaseDuration = 0;
        } else if (RemoteHostSet(m)) {
            m->mRemoteHost = 0;
        } else {
            return;
        }
        AddPortMapping(m);
    }

    // The answer to the request in progress, once it is complete.
    static void Answer(Mapper* m) {
        ProtoHttp::Update(m->mpHttp);
        const int32_t received = ProtoHttp::RecvAll(m->mpHttp, m->mResponse, Mapper::kResponseSize);
        // The answer is not complete yet. State and request stay as they are, and the next Update
        // looks again.
        if (received == -3) return;
        const int32_t state = m->mState;
        // The mapper must be idle before the answer is handled, because the readers below may
        // start a follow-up request at once. That request sets the state again, which also holds a
        // macro on its current step.
        m->mbInProgress = false;
        m->mState = kIdle;
        if (received < 0) m->mLastHttp = received;
        // Clears the text of an earlier answer, so neither the parser nor Status 'body' takes it
        // for this one.
        if (received <= 0) m->mResponse[0] = 0;
        if (state == kDescribe) {
            if (received > 0) ReadDescription(m);
            return;
        }
        if (state == kServiceDescribe) return;
        const int32_t code = received > 0 ? ProtoHttp::Status(m->mpHttp, NetCode("code"), nullptr, 0) : -1;
        if (code == 500) m->mLastError = XmlPathReader::GetInteger(XmlPathReader::Find(m->mResponse, kFaultCode), 0);
        const bool ok = code == 200;
        switch (state) {
        case kExternal:
            if (ok) ReadExternalAddress(m);
            break;
        case kGetMapping:
            if (ok) {
                ReadMapping(m);
            } else if (m->mLastError == kErrActionFailed || m->mLastError == kErrNoSuchEntry) {
                m->mbMappingExists = false;
            }
            break;
        case kDelete:
            if (ok) m->mStatus |= Mapper::kMappingDeleted;
            // Cleared even when the delete failed. Otherwise a macro brought back to 'aprt' would
            // delete again and again and not reach the add.
            m->mbMappingExists = false;
            break;
        case kAdd:
            if (ok) {
                m->mStatus |= Mapper::kMappingAdded;
            } else {
                AddRefused(m);
            }
            break;
        default:
            break;
        }
    }
};

UpnpPortMapper* UpnpPortMapper::Create() {
    // Each call that returns the shared mapper needs its own Destroy.
    if (gInstance) {
        ++gInstance->mRefCount;
        return gInstance;
    }
    int32_t groupId = 0;
    void* groupData = nullptr;
    // The group is remembered in the mapper, because the block must be freed with the same group
    // data, even if the current group has changed by then.
    NetPlatform::GetMemGroup(&groupId, &groupData);
    void* block = NetMemAlloc(int32_t(sizeof(UpnpPortMapper)), kTag, groupData);
    if (!block) return nullptr;
    auto* m = new (block) UpnpPortMapper;
    m->mGroupId = groupId;
    m->mpGroupData = groupData;
    m->mpUdp = ProtoUdp::Create(kPacketSize, kPacketCount);
    m->mpHttp = ProtoHttp::Create(kHttpBufferSize);
    if (!m->mpUdp || !m->mpHttp) {
        ProtoUdp::Destroy(m->mpUdp);
        if (m->mpHttp) ProtoHttp::Destroy(m->mpHttp);
        m->~UpnpPortMapper();
        NetMemFree(block, kTag, groupData);
        return nullptr;
    }
    ProtoHttp::Control(m->mpHttp, NetCode("spam"), 0, 0, nullptr);
    m->mSsdpAddress.sin_family = AF_INET;
    m->mSsdpAddress.sin_port = htons(1900);
    m->mSsdpAddress.sin_addr.s_addr = htonl(0xEFFFFFFA);  // 239.255.255.250
    // Registered only once both protocol objects exist, since Idle may use them on its first run.
    NetConn::AddIdleCallback(UpnpOps::Idle, m);
    gInstance = m;
    return m;
}

void UpnpPortMapper::Destroy(UpnpPortMapper* m) {
    if (!m || --m->mRefCount > 0) return;
    // Comes first, so that no idle call can reach the protocol objects once they are destroyed.
    NetConn::RemoveIdleCallback(UpnpOps::Idle, m);
    ProtoHttp::Destroy(m->mpHttp);
    ProtoUdp::Destroy(m->mpUdp);
    if (gInstance == m) gInstance = nullptr;
    // Copied out because the destructor ends the life of the member that holds it.
    void* groupData = m->mpGroupData;
    m->~UpnpPortMapper();
    NetMemFree(m, kTag, groupData);
}

void UpnpPortMapper::Update(UpnpPortMapper* m) {
    // For 'addp', the first idle call moves from 'gprt' to 'aprt' and the next reaches selector 0,
    // which ends the macro. One call starts at most one step, and the block below can already poll
    // what it started.
    if (m->mState == kIdle && m->mpMacro) {
        ++m->mpMacro;
        if (m->mpMacro->mSelector == 0) {
            m->mpMacro = nullptr;
        } else {
            Control(m, m->mpMacro->mSelector, m->mpMacro->mValue, 0, nullptr);
        }
    }
    if (m->mState == kDiscover) {
        UpnpOps::Discover(m);
    } else if (m->mState != kIdle && m->mbInProgress) {
        UpnpOps::Answer(m);
    }
}

// Settings are taken in any state and used when the next request is built. They do not alter one
// already sent. Selectors not listed here are commands and can be refused with -1.
int32_t UpnpPortMapper::Control(UpnpPortMapper* m, int32_t selector, int32_t value, int32_t, void* pointer) {
    switch (selector) {
    case NetCode("abrt"):
        m->mState = kIdle;
        // Without this flag Update no longer looks for the answer, and a new command is accepted.
        m->mbInProgress = false;
        return 0;
    case NetCode("extp"):
        m->mExternalPort = value;
        return 0;
    case NetCode("host"):
        m->mRemoteHost = value;
        return 0;
    case NetCode("ldur"):
        m->mLeaseDuration = value;
        return 0;
    case NetCode("port"):
        m->mExternalPort = value;
        m->mInternalPort = value;
        return 0;
    case NetCode("intp"):
        m->mInternalPort = value;
        return 0;
    case NetCode("spam"):
        m->mDebug = int8_t(value);
        ProtoHttp::Control(m->mpHttp, NetCode("spam"), value, 0, nullptr);
        return 0;
    default:
        return UpnpOps::Command(m, selector, value, pointer);
    }
}

int32_t UpnpPortMapper::Status(UpnpPortMapper* m, int32_t selector, void* buffer, int32_t size) {
    char* text = static_cast<char*>(buffer);
    switch (selector) {
    case NetCode("stat"): return m->mStatus;
    case NetCode("ctrl"): return kStateSelectors[m->mState];
    case NetCode("idle"): return m->mState == kIdle;
    // Unlike 'idle', which can be 1 between two steps of a macro, this stays 0 until the whole
    // macro has ended.
    case NetCode("done"): return m->mpMacro ? 0 : m->mState == kIdle;
    case NetCode("disc"): return m->mDevice.mbFound;
    case NetCode("extn"): return int32_t(m->mExternalAddress);
    case NetCode("extp"): return m->mExternalPort;
    case NetCode("intp"): return m->mInternalPort;
    // The gateway's own error number goes before the transport result, which is the one to see
    // when no UPnP error was read.
    case NetCode("lerr"): return m->mLastError != 0 ? m->mLastError : m->mLastHttp;
    case NetCode("macr"):
        CopyText(text, size, m->mCommand);
        return m->mpMacro ? m->mpMacro->mSelector : 0;
    case NetCode("dnam"): CopyText(text, size, m->mDevice.mName); return 0;
    case NetCode("durn"): CopyText(text, size, m->mDevice.mUdn); return 0;
    case NetCode("body"): CopyText(text, size, m->mResponse); return 0;
    case NetCode("rbdy"): CopyText(text, size, m->mRequest); return 0;
    default: return ProtoHttp::Status(m->mpHttp, selector, buffer, size);
    }
}

// Lets the network library drive the mapper through plain function pointers. The void pointer
// given to the other hooks must be the one the first hook returned, as they cast it straight back.
const NetUpnpHooks& UpnpPortMapper::Hooks() {
    static const NetUpnpHooks hooks{
        []() -> void* { return Create(); },
        [](void* mapper) { Destroy(static_cast<UpnpPortMapper*>(mapper)); },
        [](void* mapper, int32_t selector, int32_t value, void* pointer) {
            return Control(static_cast<UpnpPortMapper*>(mapper), selector, value, 0, pointer);
        },
        [](void* mapper, int32_t selector, void* buffer, int32_t size) {
            return Status(static_cast<UpnpPortMapper*>(mapper), selector, buffer, size);
        }};
    return hooks;
}
