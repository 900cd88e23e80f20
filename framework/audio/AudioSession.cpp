/*
 * Keeps the audio session's category, active flag and listener in one process-wide record that the
 * free functions read and write. Nothing here calls the listener or changes any sound. The one
 * answer that comes from outside is the probe's, asked afresh at each query.
 */
#include "framework/audio/AudioSession.h"

#include <atomic>

namespace QZ::Audio {

namespace {

// Main thread only, like the platform session it stands for; the probe is atomic, so it may be
// installed from any thread.
struct Session {
    InterruptionListener mpListener = nullptr;
    uint32_t mnCategory = 0;
    bool mbActive = false;
    std::atomic<OtherAudioProbe> mpProbe{nullptr};
};

Session& TheSession() {
    static Session session;
    return session;
}

}  // namespace

void AudioSessionInitialize(InterruptionListener listener) { TheSession().mpListener = listener; }

bool AudioSessionSetProperty(uint32_t property, uint32_t value) {
    if (property != kAudioPropertyCategory) return false;
    TheSession().mnCategory = value;
    return true;
}

bool AudioSessionGetProperty(uint32_t property, uint32_t* value) {
    Session& session = TheSession();
    if (!value) return false;
    if (property == kAudioPropertyCategory) {
        *value = session.mnCategory;
        return true;
    }
    if (property == kAudioPropertyOtherAudioIsPlaying) {
        // Loaded once into a local, so that the null test and the call use the same pointer even
        // if another thread swaps the probe in between.
        const OtherAudioProbe probe = session.mpProbe.load();
        *value = probe && probe() ? 1 : 0;
        return true;
    }
    return false;
}

void AudioSessionSetActive(bool active) { TheSession().mbActive = active; }

bool AudioSessionIsActive() { return TheSession().mbActive; }

void AudioSessionSetOtherAudioProbe(OtherAudioProbe probe) { TheSession().mpProbe.store(probe); }

}  // namespace QZ::Audio
