# FriBidi's levels and libunibreak's line breaks are the references.
pkg_check_modules(QZ_BENCH_BREAKS REQUIRED IMPORTED_TARGET fribidi libunibreak)
set(BENCH_LINKS PkgConfig::QZ_BENCH_BREAKS)
