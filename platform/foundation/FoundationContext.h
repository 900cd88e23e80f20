#pragma once
// The Foundation stand-in's services for one application: its run loop and clock, notification
// center, user defaults, secret store, bundle, URL loading (trusting the bundle's "cert.pem"
// beside the system's authorities), operation queue, log and class registry. app/
// owns one; tests make fresh ones, as nothing here is process-wide. Its end joins the queue's
// worker.

#include <string>

#include "platform/foundation/archive/KeyedArchive.h"
#include "platform/foundation/bundle/Bundle.h"
#include "platform/foundation/defaults/SecretStore.h"
#include "platform/foundation/defaults/UserDefaults.h"
#include "platform/foundation/log/Log.h"
#include "platform/foundation/runloop/NotificationCenter.h"
#include "platform/foundation/runloop/OperationQueue.h"
#include "platform/foundation/runloop/RunLoop.h"
#include "platform/foundation/url/UrlConnection.h"

namespace QZ::Platform::Foundation {

struct FoundationPaths {
    std::string mBundle;     // the resource folder holding Info.plist ("<bundle>/MainBundle")
    std::string mDocuments;
    std::string mCaches;
};

class FoundationContext {
public:
    FoundationContext(RunLoop& loop, FoundationPaths paths);
    ~FoundationContext();
    FoundationContext(const FoundationContext&) = delete;
    FoundationContext& operator=(const FoundationContext&) = delete;

    RunLoop& Loop() { return mLoop; }
    Clock& GetClock() { return mLoop.GetClock(); }
    Date Now() const { return Date::Now(mLoop.GetClock()); }
    NotificationCenter& Notifications() { return mNotifications; }
    UserDefaults& Defaults() { return mDefaults; }
    SecretStore& Secrets() { return mSecrets; }
    const Bundle& MainBundle() const { return mBundle; }
    Bundle& MainBundle() { return mBundle; }
    OperationQueue& Operations() { return mOperations; }
    UrlLoader& Urls() { return mUrls; }
    // The bundle's authorities file, or "" when it has none.
    const std::string& BundleCaFile() const { return mCaFile; }
    Foundation::Log& Log() { return mLog; }
    ClassRegistry& Classes() { return mClasses; }
    const std::string& DocumentsPath() const { return mPaths.mDocuments; }
    const std::string& CachesPath() const { return mPaths.mCaches; }

    // Drops everything the owner registered: timers, delayed calls, observers and operations.
    void CancelOwner(const void* owner);

private:
    RunLoop& mLoop;
    FoundationPaths mPaths;
    NotificationCenter mNotifications;
    UserDefaults mDefaults;
    SecretStore mSecrets;
    Bundle mBundle;
    Foundation::Log mLog;
    ClassRegistry mClasses;
    std::string mCaFile;
    UrlLoader mUrls;
    OperationQueue mOperations;  // last: its worker is joined first
};

}  // namespace QZ::Platform::Foundation
