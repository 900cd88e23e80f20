/*
 * Holds the screen's values in plain globals that start at portrait defaults. Setters notify
 * nobody, so a caller must ask again to see a change.
 */
#include "platform/shell/Screen.h"

namespace QZ::Platform {

namespace {

ScreenBounds gBounds;
int32_t gStatusBarOrientation = 1;
int32_t gDeviceOrientation = 0;
float gScale = 1.0f;

}  // namespace

ScreenBounds GetMainScreenBounds() { return gBounds; }

void SetMainScreenBounds(uint32_t width, uint32_t height) {
    // One zero side rejects the whole update: 0 by 480 keeps the earlier bounds.
    if (width > 0 && height > 0) gBounds = {width, height};
}

float GetMainScreenScale() { return gScale; }

void SetMainScreenScale(float scale) {
    if (scale > 0) gScale = scale;
}

int32_t GetStatusBarOrientation() { return gStatusBarOrientation; }
void SetStatusBarOrientation(int32_t orientation) { gStatusBarOrientation = orientation; }

int32_t GetDeviceOrientation() { return gDeviceOrientation; }
void SetDeviceOrientation(int32_t orientation) { gDeviceOrientation = orientation; }

}  // namespace QZ::Platform
