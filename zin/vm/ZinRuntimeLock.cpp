#include "zin/vm/ZinRuntimeLock.h"

QZ::Thread::Futex gZinRuntimeLock;
