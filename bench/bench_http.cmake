# libcurl's multi interface (Debian libcurl4-openssl-dev) is the reference HTTP client.
find_package(CURL REQUIRED)
set(BENCH_LINKS CURL::libcurl)
