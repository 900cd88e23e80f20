/*
 * Keeps one process-wide hook in an atomic; a thread that loads it also sees what was written
 * before it was set.
 */
#include "platform/shell/StartupPhases.h"

#include <atomic>

namespace QZ::Platform::Startup {

namespace {
std::atomic<PhaseHook> gHook{nullptr};
}  // namespace

void SetPhaseHook(PhaseHook hook) { gHook.store(hook, std::memory_order_release); }

PhaseHook GetPhaseHook() { return gHook.load(std::memory_order_acquire); }

}  // namespace QZ::Platform::Startup
