# HarfBuzz shaping the runs that FriBidi's levels give is the reference.
pkg_check_modules(QZ_BENCH_LAYOUT REQUIRED IMPORTED_TARGET harfbuzz fribidi)
set(BENCH_LINKS PkgConfig::QZ_BENCH_LAYOUT)
