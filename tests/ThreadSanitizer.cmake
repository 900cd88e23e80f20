# Tests of code shared between threads, built a second time with ThreadSanitizer. TSan cannot share
# a build with AddressSanitizer, so each such test compiles its own copy of the sources it needs,
# with the tree's sanitizer options replaced.
function(qz_tsan_test target)
  cmake_parse_arguments(ARG "" "" "SOURCES" ${ARGN})
  list(TRANSFORM ARG_SOURCES PREPEND "${PROJECT_SOURCE_DIR}/")
  add_executable(${target} ${ARG_SOURCES})
  set_property(TARGET ${target} PROPERTY COMPILE_OPTIONS -Wall -Wextra -fsanitize=thread -g1)
  set_property(TARGET ${target} PROPERTY LINK_OPTIONS -fsanitize=thread)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PRIVATE GTest::gtest_main Threads::Threads)
  add_test(NAME ${target} COMMAND ${target})
  set_tests_properties(${target} PROPERTIES TIMEOUT 300 ENVIRONMENT "TSAN_OPTIONS=halt_on_error=1")
endfunction()

qz_tsan_test(qz_framework_tsan_tests SOURCES
  tests/framework/app/MessageServerStressTest.cpp
  framework/app/MessageServer.cpp framework/app/EventMessage.cpp
  core/runtime/Allocator.cpp core/runtime/Futex.cpp core/runtime/Semaphore.cpp core/runtime/ThreadTime.cpp)

qz_tsan_test(qz_zin_tsan_tests SOURCES
  tests/zin/vm/ZinLockTest.cpp
  zin/vm/ZinRuntimeLock.cpp
  core/runtime/Futex.cpp core/runtime/Semaphore.cpp core/runtime/ThreadTime.cpp)

# Effect glyphs of outline faces on two threads, sharing the text engine's effect render buffer.
if(TARGET qz_text)
  find_package(Freetype REQUIRED)
  file(GLOB qz_text_tsan_sources RELATIVE ${PROJECT_SOURCE_DIR} CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/text/*.cpp)
  qz_tsan_test(qz_text_tsan_tests SOURCES
    tests/text/EffectThreadsTest.cpp ${qz_text_tsan_sources}
    core/runtime/Allocator.cpp core/runtime/Futex.cpp core/runtime/Semaphore.cpp core/runtime/ThreadTime.cpp
    core/runtime/Strings.cpp core/runtime/TextConversion.cpp core/runtime/Scanf.cpp core/runtime/Printf.cpp
    core/runtime/ScanNumber.cpp core/io/IStream.cpp core/io/FileStream.cpp core/io/RegularFile.cpp core/io/QZStreamMemory.cpp
    core/io/SharedMemoryBlock.cpp core/io/PathUtil.cpp core/io/PathString.cpp core/io/FileDirectory.cpp
    core/io/Wildcard.cpp)
  target_sources(qz_text_tsan_tests PRIVATE ${PROJECT_BINARY_DIR}/text/EmbeddedFont.cpp)
  target_link_libraries(qz_text_tsan_tests PRIVATE Freetype::Freetype)
endif()

# The UI runtime's extension objects, built whole from its sources with the core pieces it uses;
# and its update and render on two threads, over the counting host and builder movies.
file(GLOB qz_zin_tsan_sources RELATIVE ${PROJECT_SOURCE_DIR}
     ${PROJECT_SOURCE_DIR}/zin/vm/*.cpp ${PROJECT_SOURCE_DIR}/zin/display/*.cpp)
qz_tsan_test(qz_zin_extension_tsan_tests SOURCES
  tests/zin/vm/ZinExtensionThreadTest.cpp ${qz_zin_tsan_sources}
  core/runtime/Futex.cpp core/runtime/Semaphore.cpp core/runtime/ThreadTime.cpp core/runtime/Stopwatch.cpp
  tests/zin/display/ZinRenderThreadsTest.cpp tests/support/ZinTestHost.cpp tools/moviebuilder/MovieBuilder.cpp)

# The social module's picture downloads: the operation queue's worker against the main run loop.
if(TARGET qz_social)
  pkg_check_modules(QZ_PICTURE_TSAN_LIBS REQUIRED IMPORTED_TARGET libcurl libjpeg libpng libplist-2.0)
  qz_tsan_test(qz_social_tsan_tests SOURCES
    tests/social/data/PictureImageCacheTest.cpp tests/support/TestSupport.cpp
    social/data/ImageLoadingOperation.cpp social/data/PictureImageCache.cpp
    platform/uikit/Image.cpp platform/foundation/runloop/OperationQueue.cpp platform/foundation/runloop/RunLoop.cpp
    platform/foundation/url/UrlConnection.cpp platform/foundation/value/Value.cpp
    platform/foundation/defaults/StoredFile.cpp platform/foundation/archive/PropertyList.cpp core/io/RegularFile.cpp
    platform/foundation/value/Digest.cpp net/lib/CryptMD5.cpp)
  target_compile_definitions(qz_social_tsan_tests PRIVATE QZ_TOOLS_DIR="${PROJECT_SOURCE_DIR}/tools"
                             QZ_SOURCE_DIR="${PROJECT_SOURCE_DIR}" QZ_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data")
  target_link_libraries(qz_social_tsan_tests PRIVATE PkgConfig::QZ_PICTURE_TSAN_LIBS)
endif()

# The view's game thread: the launch starts the system on it and it draws the frames the main
# thread's ticks ask for. Built with the framework, the base of the platform layer and core.
pkg_check_modules(QZ_FRAMEWORK_TSAN_LIBS REQUIRED IMPORTED_TARGET openal libmpg123 egl glesv1_cm x11 libpng minizip zlib)
file(GLOB_RECURSE qz_framework_tsan_sources RELATIVE ${PROJECT_SOURCE_DIR} CONFIGURE_DEPENDS
     ${PROJECT_SOURCE_DIR}/framework/*.cpp ${PROJECT_SOURCE_DIR}/core/*.cpp ${PROJECT_SOURCE_DIR}/platform/gl/*.cpp
     ${PROJECT_SOURCE_DIR}/platform/image/*.cpp ${PROJECT_SOURCE_DIR}/platform/location/*.cpp
     ${PROJECT_SOURCE_DIR}/platform/shell/*.cpp ${PROJECT_SOURCE_DIR}/platform/x11/*.cpp)
list(FILTER qz_framework_tsan_sources EXCLUDE REGEX "^platform/gl/overlay/")
qz_tsan_test(qz_framework_gamethread_tsan_tests SOURCES
  tests/framework/display/GameThreadTest.cpp tests/framework/app/GameThreadLaunchTest.cpp tests/support/TestSupport.cpp
  platform/foundation/runloop/RunLoop.cpp ${qz_framework_tsan_sources})
target_compile_definitions(qz_framework_gamethread_tsan_tests PRIVATE EGL_NO_X11 MESA_EGL_NO_X11_HEADERS
                           QZ_APPLICATION_VERSION="${PROJECT_VERSION}" QZ_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                           QZ_TOOLS_DIR="${PROJECT_SOURCE_DIR}/tools" QZ_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data")
target_link_libraries(qz_framework_gamethread_tsan_tests PRIVATE PkgConfig::QZ_FRAMEWORK_TSAN_LIBS)
