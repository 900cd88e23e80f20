/*
 * Keeps the game server's address and request headers, and passes finished requests from the code
 * that completes them to the code that answers them. GetHeaders renews the request key on each
 * call, from the session's user id and the clock, so the key constants must be set before the
 * first request. OnRequestDone appends to a locked list and PopResponse takes from its front,
 * which moves ownership to the caller. Requests nobody took are deleted with the manager.
 */
#include "net/game/ServerRequestManager.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/runtime/Mutex.h"
#include "core/settings/Properties.h"
#include "net/game/GameServices.h"

namespace {

ServerRequestManager* gInstance = nullptr;
// Guards the completed list; recursive, so a completion callback may call back into the queue.
QZ::Thread::Mutex gCompletedLock;

// A decimal or "0x" hexadecimal 32-bit value, nothing else around it.
bool ParseKeySetting(const QZMCore::Properties& settings, const char* key, uint32_t* value) {
    if (!settings.Find(key)) return false;
    const char* text = settings.GetString(key);
    // strtoull itself would skip leading blanks and take a sign, so the first character is checked
    // here.
    if (*text < '0' || *text > '9') return false;  // no sign, no blanks
    char* end = nullptr;
    errno = 0;
    const bool hex = text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    // Without a digit after the prefix, "0x" alone would be read as 0. A leading zero without "x"
    // stays decimal: "010" is 10, not 8.
    if (hex && !isxdigit(uint8_t(text[2]))) return false;
    const unsigned long long parsed = strtoull(hex ? text + 2 : text, &end, hex ? 16 : 10);
    // Refuses trailing characters, as in "12a", and values past 32 bits, such as 4294967296.
    if (errno || *end || parsed > 0xFFFFFFFFull) return false;
    *value = uint32_t(parsed);
    return true;
}

}  // namespace

ServerRequestManager* ServerRequestManager::Instance() {
    if (!gInstance) gInstance = new ServerRequestManager();
    return gInstance;
}

void ServerRequestManager::Destroy() {
    delete gInstance;
    gInstance = nullptr;
}

ServerRequestManager::~ServerRequestManager() { ClearResponses(); }

void ServerRequestManager::SetServer(const char* base) { HttpCopyCut(mServer, sizeof mServer, base); }

uint32_t ServerRequestManager::ComputeRequestKey(const RequestKeyConstants& constants, const char* userId,
                                                 double clockNs) {
    uint32_t user = constants.mEmptyUser;
    if (userId && *userId) {
        uint32_t running = constants.mBasis;
        // All arithmetic wraps at 32 bits. With basis 1, multiplier 3 and the user id "A" (65),
        // running is (1 * 3) ^ 65 = 66 and user is 66 * 3 = 198; a clock of 5 then gives 5 ^ (198
        // * 3) = 599.
        for (const char* c = userId; *c; ++c) running = (running * constants.mMultiplier) ^ uint8_t(*c);
        user = running * constants.mMultiplier;
    }
    uint64_t clock = 0;
    // The bound is 2^64, because a double cannot hold UINT64_MAX exactly; converting a value that
    // does not fit would be undefined.
    if (clockNs >= 18446744073709551616.0)
        clock = UINT64_MAX;
    else if (clockNs > 0)  // false for NaN too
        clock = uint64_t(clockNs);
    const uint32_t low = uint32_t(clock);
    const uint32_t high = uint32_t(clock >> 32);
    return low ^ ((high ^ user) * constants.mMultiplier);
}

bool ServerRequestManager::LoadRequestKeySettings(const QZMCore::Properties& settings) {
    // Filled aside, so a bad third setting cannot leave the first two half applied.
    RequestKeyConstants constants;
    if (!ParseKeySetting(settings, "requestkeybasis", &constants.mBasis) ||
        !ParseKeySetting(settings, "requestkeymultiplier", &constants.mMultiplier) ||
        !ParseKeySetting(settings, "requestkeyemptyuser", &constants.mEmptyUser))
        return false;
    mKeyConstants = constants;
    return true;
}

const HttpHeaderList* ServerRequestManager::GetHeaders() {
    IGameSession* session = GameServices::GetSession();
    // Without a session the user id counts as empty, and mEmptyUser takes its part in the key.
    const uint32_t key = ComputeRequestKey(mKeyConstants, session ? session->GetUserId() : "", AppGetClockNs());
    char text[16];
    snprintf(text, sizeof text, "%u", key);
    // Replaces the value in place, so repeated calls leave one key record. The returned list is
    // the manager's own and changes with the next call.
    SetHeader(kRequestKeyHeader, text);
    return &mHeaders;
}

void ServerRequestManager::SetHeader(const char* name, const char* value) {
    for (HttpHeader& header : mHeaders) {
        if (strcmp(header.GetName(), name ? name : "") == 0) {
            header.SetValue(value);
            return;
        }
    }
    HttpHeader& header = mHeaders.emplace_back();
    header.SetName(name);
    header.SetValue(value);
}

void ServerRequestManager::OnRequestDone(HttpRequest* request) {
    if (request->GetStatus() == 200) {
        QZStreamMemory* stream = request->GetResponseStream();
        // Copied before the request is queued, so whoever pops it finds the body in place.
        request->SetBody(stream->GetData(), uint32_t(stream->GetSize()));
    }
    // Read before the request is queued: from then on the dispatcher may take it.
    const HttpRequest::CompletionCallback callback = request->GetCallback();
    {
        QZ::Thread::MutexLock lock(gCompletedLock);
        mCompleted.push_back(request);
    }
    // Called after the lock's scope has closed, so a slow callback does not hold up PopResponse.
    if (callback) callback(request);
}

HttpRequest* ServerRequestManager::PopResponse() {
    QZ::Thread::MutexLock lock(gCompletedLock);
    if (mCompleted.empty()) return nullptr;
    HttpRequest* request = mCompleted.front();
    mCompleted.pop_front();
    return request;
}

void ServerRequestManager::ClearResponses() {
    QZ::Thread::MutexLock lock(gCompletedLock);
    for (HttpRequest* request : mCompleted) delete request;
    mCompleted.clear();
}
