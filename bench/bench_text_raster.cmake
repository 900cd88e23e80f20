# The reference draws the same glyphs with FreeType's own load and render.
find_package(Freetype REQUIRED)
set(BENCH_LINKS Freetype::Freetype)
