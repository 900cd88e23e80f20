/*
 * Reports zero accelerometers without probing any hardware.
 */
#include "platform/shell/Accelerometer.h"

namespace QZMCore {

int32_t GetAccelerometerCount() { return 0; }

}  // namespace QZMCore
