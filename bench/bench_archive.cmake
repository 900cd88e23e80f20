# LZ4 (Debian liblz4-dev) is the reference LZ decoder; the text data set reads the project's sources.
find_path(LZ4_INCLUDE_DIR lz4.h REQUIRED)
find_library(LZ4_LIBRARY lz4 REQUIRED)
target_include_directories(${name} PRIVATE ${LZ4_INCLUDE_DIR})
target_compile_definitions(${name} PRIVATE QZ_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
set(BENCH_LINKS ${LZ4_LIBRARY} ${CMAKE_DL_LIBS})
