#pragma once
// The debug-tool host: reads "QZMToolManager.ini", connects to the DovoZeda tool server, and once
// the link is up names its endpoint, announces itself on "Flare.Tools" and runs its tools.

#include "core/settings/Properties.h"
#include "framework/app/ApplicationBase.h"
#include "framework/dovozeda/ITool.h"

#include <cstdint>
#include <vector>

class DovoZedaProtocol;

namespace DovoZeda {
class DovoZedaManager;
}

class ToolManager : public QZMCore::IUpdateListener {
public:
    static constexpr int32_t kToolServerPort = 9876;
    static constexpr int32_t kDefaultMaxHandlers = 10;
    static constexpr const char* kSettingsFileName = "QZMToolManager.ini";
    static constexpr const char* kEndpointPrefix = "Flare.Framework.";
    static constexpr const char* kToolsChannel = "Flare.Tools";
    static constexpr const char* kAnnouncement = "tool.initialize";

    // The port is the tool server's; only tests pick another.
    explicit ToolManager(ICoreAllocator* allocator, int32_t serverPort = kToolServerPort);
    // Tools still listed are destroyed, and the transport with them.
    ~ToolManager() override;
    ToolManager(const ToolManager&) = delete;
    ToolManager& operator=(const ToolManager&) = delete;

    // Once per frame: while the tools run, receives and dispatches and updates every tool; before
    // that, starts them as soon as the transport is connected.
    void Update(QZMCore::IApplication* application) override;
    // Creates the transport to "dovozedaserveraddress" (empty: this machine), which makes one
    // connection attempt at once.
    void Init();
    // Shuts the tools down and destroys them, closes the link and destroys the transport.
    void Shutdown();
    // Takes the tool, which must come from this manager's allocator; a running manager starts it
    // at once.
    void AddTool(ITool* tool);
    // Stops the tool when the manager runs, removes it from the list and destroys it.
    void RemoveTool(ITool* tool);
    // Merges the default, platform and device sections of "QZMToolManager.ini" in the resource
    // folder into the settings; without the file the settings stay as they are.
    void LoadSettings(const char* deviceName, const char* platformName);
    void ClearSettings();
    bool CanSetProperty(const char* key) const;
    void SetProperty(const char* key, const char* value);

    bool IsRunning() const { return mRunning; }
    const QZMCore::Properties& GetSettings() const { return *mpSettings; }
    DovoZedaProtocol* GetTransport() const { return mpTransport; }
    DovoZeda::DovoZedaManager* GetDovoZedaManager() const { return mpDovoZedaManager; }
    size_t GetToolCount() const { return mTools.size(); }

private:
    void Start();
    void DestroyTool(ITool* tool);

    ICoreAllocator* mpAllocator;
    int32_t mServerPort;
    DovoZedaProtocol* mpTransport = nullptr;
    DovoZeda::DovoZedaManager* mpDovoZedaManager = nullptr;
    std::vector<ITool*, QZ::Allocator::CoreStdAllocator<ITool*>> mTools;
    QZMCore::Properties* mpSettings;
    bool mRunning = false;
};
