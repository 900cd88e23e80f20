// The zorbmq program.

#include "app/ProgramMain.h"

int main(int argc, char** argv) { return ZORBMQ::RunProgram(argc, argv); }
