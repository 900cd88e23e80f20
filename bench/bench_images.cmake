# libpng and libjpeg-turbo as the references of the image loaders.
pkg_check_modules(BENCH_IMAGE_LIBS REQUIRED IMPORTED_TARGET libpng libjpeg)
set(BENCH_LINKS PkgConfig::BENCH_IMAGE_LIBS)
