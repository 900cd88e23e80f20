# The view layer's renderer; the reference is the 33 ms frame budget itself.
set(BENCH_LINKS qz_platform_uikit)
