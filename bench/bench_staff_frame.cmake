set(BENCH_LINKS qz_demo_movie)
target_compile_definitions(${name} PRIVATE QZ_DEMO_ANSWERS="${PROJECT_SOURCE_DIR}/tools/demobundle/game")
