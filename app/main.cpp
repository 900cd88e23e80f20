// The zorbmq program.

#include "app/ProgramMain.h"

int main(int argc, char** argv) { return ZORBMQ::RunProgram(argc, argv); }

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// Under AddressSanitizer: Mesa draws the window in software, and its allocations (which the
// sanitizer cannot check) go through the quarantine of freed blocks as ours do. With the default
// quarantine (256 MB) each frame's buffers land on fresh pages until that much has been freed: at
// start the program spent more time in page faults than in its own code. A smaller one still holds
// a block freed in the last second or so. LeakSanitizer's walk of the dynamic TLS blocks of
// dlopen()ed libraries (Mesa's driver) can read a stale block and crash its tracer at exit, so those
// blocks are left unscanned, as the tests' runs do. ASAN_OPTIONS overrides both.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=16:intercept_tls_get_addr=0"; }
#endif
#endif
