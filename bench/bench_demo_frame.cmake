pkg_check_modules(BENCH_EGL REQUIRED IMPORTED_TARGET egl)
set(BENCH_LINKS qz_demo_movie PkgConfig::BENCH_EGL)
target_compile_definitions(${name} PRIVATE QZ_DEMO_ANSWERS="${PROJECT_SOURCE_DIR}/tools/demobundle/game")
