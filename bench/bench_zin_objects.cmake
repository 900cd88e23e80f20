set(BENCH_LINKS qz_moviebuilder)
