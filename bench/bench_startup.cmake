# The program's start-up path (qz_app) over the demo bundle the build writes.
set(BENCH_LINKS qz_app)
add_dependencies(${name} qz_demo)
target_compile_definitions(${name} PRIVATE QZ_DEMO_DIR="${CMAKE_BINARY_DIR}/demo")
