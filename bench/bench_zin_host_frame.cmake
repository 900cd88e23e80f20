pkg_check_modules(BENCH_EGL REQUIRED IMPORTED_TARGET egl)
set(BENCH_LINKS qz_moviebuilder PkgConfig::BENCH_EGL)
