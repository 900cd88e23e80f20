#pragma once
// Accelerometer input. The program uses only the number of accelerometers, which the system
// object stores as "sys.accelerometerCount"; no reading is ever posted.

#include <cstdint>

namespace QZMCore {

// Linux offers no accelerometer source to the program: 0.
int32_t GetAccelerometerCount();

}  // namespace QZMCore
