# RapidJSON is header-only (Debian rapidjson-dev).
find_path(RAPIDJSON_INCLUDE_DIR rapidjson/document.h REQUIRED)
target_include_directories(${name} PRIVATE ${RAPIDJSON_INCLUDE_DIR})
set(BENCH_LINKS)
