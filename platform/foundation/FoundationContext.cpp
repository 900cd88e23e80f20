/*
 * Builds one application's services from a borrowed run loop and a set of paths, and withdraws
 * pending work per owner or at teardown.
 */
#include "platform/foundation/FoundationContext.h"

namespace QZ::Platform::Foundation {

// Members initialise in declaration order, so mPaths must stay ahead of the stores and mBundle,
// and mCaFile ahead of mUrls.
FoundationContext::FoundationContext(RunLoop& loop, FoundationPaths paths)
    : mLoop(loop),
      mPaths(std::move(paths)),
      mDefaults(mPaths.mDocuments),
      mSecrets(mPaths.mDocuments),
      mBundle(mPaths.mBundle),
      mCaFile(mBundle.PathForResource("cert", "pem")),
      mUrls(loop, mCaFile),
      mOperations(loop) {
    mLog.SetSecretStore(&mSecrets);
}

// The body runs while all members are still alive.
FoundationContext::~FoundationContext() { mOperations.CancelAll(); }

void FoundationContext::CancelOwner(const void* owner) {
    if (!owner) return;
    mLoop.CancelTimers(owner);
    mNotifications.RemoveObservers(owner);
    mOperations.Cancel(owner);
}

}  // namespace QZ::Platform::Foundation
