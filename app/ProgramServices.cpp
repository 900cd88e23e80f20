#include "app/ProgramServices.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace ZORBMQ {

namespace {

// Outside text on one line: printable ASCII as it is, every other byte (and the backslash) as \xNN.
std::string Printable(const char* text) {
    std::string out;
    for (const auto* p = reinterpret_cast<const unsigned char*>(text ? text : ""); *p; ++p) {
        if (*p >= 0x20 && *p < 0x7F && *p != '\\') {
            out += static_cast<char>(*p);
        } else {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", *p);
            out += escaped;
        }
    }
    return out;
}

void PrintLine(const char* what, const std::string& text) {
    std::printf("zorbmq: %s %s\n", what, text.c_str());
    std::fflush(stdout);
}

void PrintTouch(const char* event, int32_t touch, float x, float y) {
    // The background's touch end (-1) is the game's own, not the user's.
    if (touch < 0) return;
    std::printf("zorbmq: touch %s %d at %.1f,%.1f\n", event, int(touch), static_cast<double>(x), static_cast<double>(y));
    std::fflush(stdout);
}

}  // namespace

void ProgramUi::TouchBegan(int32_t, int32_t touch, float x, float y) { PrintTouch("began", touch, x, y); }
void ProgramUi::TouchMoved(int32_t, int32_t touch, float x, float y) { PrintTouch("moved", touch, x, y); }
void ProgramUi::TouchEnded(int32_t, int32_t touch, float x, float y) { PrintTouch("ended", touch, x, y); }
void ProgramUi::TouchCancelled(int32_t, int32_t touch, float x, float y) { PrintTouch("cancelled", touch, x, y); }

void ProgramGlue::AppHandleSystemEvent(bool launchFlag, int event, const char* data) {
    switch (event) {
        case 0:
            PrintLine(launchFlag ? "launch notification" : "push notification", Printable(data));
            break;
        case 1:
            // The token identifies the device to the push service: only its length is shown.
            PrintLine("device token of", std::to_string(strlen(data ? data : "") / 2) + " bytes");
            break;
        case 2:
            PrintLine("push registration failed:", Printable(data));
            break;
        default:
            break;
    }
}

void ProgramGlue::AppOpenUrl(const char* url) { PrintLine("opened URL", Printable(url)); }

}  // namespace ZORBMQ
