#pragma once
// The main screen as the framework sees it: its bounds in points (portrait) and its scale, and the
// application's status-bar orientation. On Linux the launch sets the bounds from its options and
// the scale is 1. Main thread only.

#include <cstdint>

namespace QZ::Platform {

struct ScreenBounds {
    uint32_t mWidth = 320;
    uint32_t mHeight = 480;
};

ScreenBounds GetMainScreenBounds();
void SetMainScreenBounds(uint32_t width, uint32_t height);
// Pixels per point; 1 unless set.
float GetMainScreenScale();
void SetMainScreenScale(float scale);

// The platform's interface-orientation number (1 portrait, 2 upside down, 3 landscape right,
// 4 landscape left) the status bar was last turned to; 1 at start.
int32_t GetStatusBarOrientation();
void SetStatusBarOrientation(int32_t orientation);

// The device's orientation (1 to 4 as above; 0 unknown, 5 and 6 face up and down). Linux has no
// orientation sensor: it stays 0 unless the host reports one.
int32_t GetDeviceOrientation();
void SetDeviceOrientation(int32_t orientation);

}  // namespace QZ::Platform
