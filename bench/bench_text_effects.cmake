# FreeType's own plain render is the reference.
find_package(Freetype REQUIRED)
set(BENCH_LINKS Freetype::Freetype)
