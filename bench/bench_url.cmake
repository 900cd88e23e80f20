# The Foundation stand-in's URL loading; the curl command line (Debian curl) is the reference.
set(BENCH_LINKS qz_platform_foundation)
