#pragma once
// The request ids in use (the controller's `networkRequests`): ids 0 to 9999 handed out in turn,
// skipping those still registered, until the answer is processed, the request cancelled or the
// chain holding the id finishes.

#include <cstdint>
#include <map>
#include <set>

namespace QZ::Social {

// How a failed request ended (ISocialCore.h); its value-initialised kNotFailed is kept for none.
enum class RequestEnd : uint8_t;

class RequestIdRegistry {
public:
    static constexpr int32_t kMaxRequestId = 9999;
    // What getNextRequestId answers when every id is in use.
    static constexpr int32_t kNoRequestId = -1;

    // The next free id after the last one given (the first is 1, 0 follows 9999), registered.
    // One cycle is searched at most: with all 10,000 ids in use the answer is kNoRequestId.
    int32_t getNextRequestId();
    // Registers an id again (a login that survives a reset keeps its id).
    void Add(int32_t id);
    void Release(int32_t id) { mLive.erase(id); }
    bool Contains(int32_t id) const { return mLive.count(id) != 0; }
    // Forgets every id; the counter goes on where it was.
    void Clear() { mLive.clear(); }
    // Start-up: nothing registered, the first id is 1 again.
    void Reset() {
        mLive.clear();
        mEnds.clear();
        iNextRequestId = 0;
    }
    const std::set<int32_t>& Ids() const { return mLive; }

    // How the request of the id ended when it failed, kept until the id is handed out again.
    void SetEnd(int32_t id, RequestEnd end) { mEnds[id] = end; }
    RequestEnd EndOf(int32_t id) const {
        const auto found = mEnds.find(id);
        return found == mEnds.end() ? RequestEnd{} : found->second;
    }

private:
    int32_t iNextRequestId = 0;
    std::set<int32_t> mLive;
    std::map<int32_t, RequestEnd> mEnds;
};

}  // namespace QZ::Social
