#pragma once
// Named spans of the program's start-up (settings, fonts, the GL context, the movie...), reported
// to a hook that only a measuring caller installs; without one a span costs one load and a branch.

namespace QZ::Platform::Startup {

// Called at a span's beginning (`begin` true) and end, on the thread that runs the span. Spans nest;
// a hook set or cleared inside a span sees only one of its two ends.
using PhaseHook = void (*)(const char* phase, bool begin);

void SetPhaseHook(PhaseHook hook);
PhaseHook GetPhaseHook();

class Phase {
public:
    explicit Phase(const char* name) : mpName(name) {
        if (PhaseHook hook = GetPhaseHook()) hook(mpName, true);
    }
    ~Phase() {
        if (PhaseHook hook = GetPhaseHook()) hook(mpName, false);
    }
    Phase(const Phase&) = delete;
    Phase& operator=(const Phase&) = delete;

private:
    const char* mpName;
};

}  // namespace QZ::Platform::Startup
