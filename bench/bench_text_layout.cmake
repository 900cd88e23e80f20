# HarfBuzz shaping the runs that FriBidi's levels give, with libunibreak's line breaks, is the reference.
pkg_check_modules(QZ_BENCH_LAYOUT REQUIRED IMPORTED_TARGET harfbuzz fribidi libunibreak)
set(BENCH_LINKS PkgConfig::QZ_BENCH_LAYOUT)
