pkg_check_modules(BENCH_EGL REQUIRED IMPORTED_TARGET egl)
set(BENCH_LINKS qz_demo_movie PkgConfig::BENCH_EGL)
# The demo's certificates (the bundle's authority, the server's key) and its game server's routes.
add_dependencies(${name} qz_demo)
target_compile_definitions(${name} PRIVATE QZ_DEMO_DIR="${CMAKE_BINARY_DIR}/demo" QZ_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
