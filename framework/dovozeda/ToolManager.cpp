/*
 * Drives a set of debug tools through two states, told apart by mRunning. LoadSettings and
 * SetProperty fill the settings, Init takes the server address from them and creates the
 * transport, and Update polls that transport until it is connected and Start can set mRunning.
 * From then on Update handles messages and updates the tools. Tools can be added in either state;
 * mRunning decides whether AddTool, RemoveTool and Shutdown also call the tool's own Init or
 * Shutdown.
 */
#include "framework/dovozeda/ToolManager.h"

#include "core/io/FileStream.h"
#include "core/io/Volume.h"
#include "core/runtime/CRC32MsbFirst.h"
#include "core/runtime/Printf.h"
#include "core/runtime/Stopwatch.h"
#include "core/settings/SettingsParser.h"
#include "framework/dovozeda/DovoZedaInstance.h"
#include "framework/dovozeda/DovoZedaProtocol.h"

#include <algorithm>
#include <cstring>

namespace {

// The endpoint name's block: a word holding the room for the text, then the text.
constexpr uint32_t kNameRoom = 25;

}  // namespace

// mpAllocator is declared before mTools and mpSettings, so it is already set when their
// initialisers use it; keep that order in the class.
ToolManager::ToolManager(ICoreAllocator* allocator, int32_t serverPort)
    : mpAllocator(allocator ? allocator : QZ::Allocator::GetDefaultAllocator()),
      mServerPort(serverPort),
      mTools(QZ::Allocator::CoreStdAllocator<ITool*>(mpAllocator)),
      mpSettings(QZ::Allocator::NewObject<QZMCore::Properties>(mpAllocator, "ToolManager::mSettings",
                                                               mpAllocator)) {}

ToolManager::~ToolManager() {
    Shutdown();
    if (mpSettings) mpSettings->Clear();
    QZ::Allocator::DeleteObject(mpAllocator, mpSettings);
}

void ToolManager::Init() {
    // The address is read only here, so settings loaded later do not move an existing transport.
    // Shutdown clears the pointer, after which Init can create a new one.
    if (mpTransport) return;
    const char* address = mpSettings ? mpSettings->GetString("dovozedaserveraddress") : "";
    mpTransport = QZ::Allocator::NewObject<DovoZedaProtocol>(mpAllocator, "ToolManager::mTransport",
                                                             address, mServerPort);
}

void ToolManager::Update(QZMCore::IApplication*) {
    if (mRunning) {
        DovoZeda::Update();
        // By index: a tool may add or remove tools while it updates.
        for (size_t i = 0; i < mTools.size(); ++i) mTools[i]->Update();
    } else if (mpTransport && mpTransport->IsConnected()) {
        Start();
    }
}

void ToolManager::Start() {
    // The block is 4 + 25 = 29 bytes. If it cannot be had, mRunning stays false and the next
    // Update tries again.
    auto* block = static_cast<uint8_t*>(mpAllocator->Alloc(4 + kNameRoom, "ToolManager::Start", 0));
    if (!block) return;
    std::memcpy(block, &kNameRoom, 4);
    uint8_t tick[8];
    QZ::StdC::GetTickBytes(tick, sizeof(tick));
    const uint32_t crc = QZ::StdC::CRC32MsbFirst(tick, sizeof(tick), 0xFFFFFFFF, true);
    char* name = reinterpret_cast<char*>(block + 4);
    // The prefix has 16 characters and a 32-bit value prints as at most 8 hex digits, so with the
    // terminator the name needs at most 25 bytes, exactly kNameRoom. A longer prefix needs more
    // room.
    QZ::StdC::Snprintf(name, kNameRoom, "%s%x", kEndpointPrefix, crc);

    int32_t handlers = mpSettings ? mpSettings->GetInt("dovozedamaxhandlers") : 0;
    // A setting of 0 or less, or no settings object, gives 10 handlers.
    if (handlers < 1) handlers = kDefaultMaxHandlers;
    DovoZeda::CreateManager(mpTransport, handlers, name, true);
    mpDovoZedaManager = DovoZeda::GetManager();
    // The size repeats the one given to Alloc; change both together.
    mpAllocator->Free(block, 4 + kNameRoom);

    DovoZeda::DovoZedaMessage* announcement = DovoZeda::DovoZedaMessage::CreateOnHeap(
        kAnnouncement, mpDovoZedaManager ? mpDovoZedaManager->GetInstance() : nullptr);
    if (!announcement) return;
    // Only a non-zero result counts as running. The local reference is released either way, and
    // after a zero result no tool is initialised.
    mRunning = DovoZeda::SendMessage(kToolsChannel, announcement) != 0;
    announcement->Release();
    if (!mRunning) return;
    for (size_t i = 0; i < mTools.size(); ++i) mTools[i]->Init(mpAllocator, mpDovoZedaManager);
}

void ToolManager::Shutdown() {
    // Tools that never started are destroyed without a Shutdown: they were never initialised.
    while (!mTools.empty()) {
        ITool* tool = mTools.front();
        // The tool leaves the list before its Shutdown runs, so the list holds no pointer to a
        // tool being destroyed. mRunning keeps its value until the end because this loop depends
        // on it.
        mTools.erase(mTools.begin());
        if (mRunning) tool->Shutdown();
        DestroyTool(tool);
    }
    // Tools go first, since they were initialised with this manager, then the manager, then the
    // transport it was created on.
    if (mpDovoZedaManager) {
        DovoZeda::DestroyManager(false);
        mpDovoZedaManager = nullptr;
    }
    QZ::Allocator::DeleteObject(mpAllocator, mpTransport);
    mpTransport = nullptr;
    mRunning = false;
}

void ToolManager::AddTool(ITool* tool) {
    if (!tool) return;
    mTools.push_back(tool);
    if (mRunning) tool->Init(mpAllocator, mpDovoZedaManager);
}

void ToolManager::RemoveTool(ITool* tool) {
    if (!tool) return;
    // The tool must be one that was added here: it is shut down and destroyed without a search of
    // the list first. The caller's pointer is dead afterwards.
    if (mRunning) tool->Shutdown();
    mTools.erase(std::remove(mTools.begin(), mTools.end(), tool), mTools.end());
    DestroyTool(tool);
}

void ToolManager::DestroyTool(ITool* tool) {
    QZ::Allocator::DeleteObject(mpAllocator, tool);
}

void ToolManager::LoadSettings(const char* deviceName, const char* platformName) {
    if (!mpSettings) return;
    QZ::IO::PathString path;
    GetResourceFolderPath(path);
    path += kSettingsFileName;
    QZ::IO::FileStream stream(path.c_str());
    // Call this before Init for the server address to count, and before the link is up for the
    // handler limit to count.
    if (!stream.Open(QZ::IO::kAccessFlagRead)) return;
    QZMCore::SettingsParser parser(mpAllocator);
    parser.Parse(&stream, *mpSettings, platformName ? platformName : "", deviceName ? deviceName : "");
    stream.Close();
}

void ToolManager::ClearSettings() {
    if (mpSettings) mpSettings->Clear();
}

bool ToolManager::CanSetProperty(const char*) const {
    return true;
}

void ToolManager::SetProperty(const char* key, const char* value) {
    // CanSetProperty is the gate for every write made here; it currently accepts any key.
    if (!mpSettings || !CanSetProperty(key)) return;
    mpSettings->Remove(key);
    mpSettings->SetString(key, value);
}
