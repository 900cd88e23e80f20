#pragma once
// The program's whole run, from its arguments to its exit status; main is only this.

#include "app/GameProgram.h"

namespace ZORBMQ {

// Traces of the movie go to `traces`, or to standard output without one.
int RunProgram(int argc, char** argv, TraceSink traces = {});

}  // namespace ZORBMQ
