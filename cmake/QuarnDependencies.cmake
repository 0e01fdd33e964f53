# Every third-party library of the engine, found once and exposed as imported targets.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

pkg_check_modules(JSC REQUIRED IMPORTED_TARGET javascriptcoregtk-4.1)
pkg_check_modules(EGL REQUIRED IMPORTED_TARGET egl)
pkg_check_modules(GLES REQUIRED IMPORTED_TARGET glesv2)
pkg_check_modules(GLFW REQUIRED IMPORTED_TARGET glfw3)
pkg_check_modules(OPENAL REQUIRED IMPORTED_TARGET openal)
pkg_check_modules(VORBISFILE REQUIRED IMPORTED_TARGET vorbisfile)
pkg_check_modules(MPG123 REQUIRED IMPORTED_TARGET libmpg123)
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libswscale libswresample libavutil)
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(LWS REQUIRED IMPORTED_TARGET libwebsockets)
# The TLS side of the tests' WebSocket server.
pkg_check_modules(OPENSSL REQUIRED IMPORTED_TARGET openssl)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(ZLIB REQUIRED IMPORTED_TARGET zlib)
pkg_check_modules(PNG REQUIRED IMPORTED_TARGET libpng)
pkg_check_modules(JPEG REQUIRED IMPORTED_TARGET libjpeg)
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
# Finds the system fonts (Latin face, CJK fallback, the exported system font).
pkg_check_modules(FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
pkg_check_modules(BULLET REQUIRED IMPORTED_TARGET bullet)
find_package(Boost REQUIRED COMPONENTS filesystem)
find_package(nlohmann_json REQUIRED)
find_path(RAPIDXML_INCLUDE_DIR rapidxml/rapidxml.hpp REQUIRED)
find_library(GIF_LIBRARY gif REQUIRED)

# ALSA has no development package here: its library itself, for the one call made into it.
find_library(QUARN_ASOUND_LIBRARY NAMES libasound.so.2 asound REQUIRED)
set(ASOUND_LINK_LIBRARIES ${QUARN_ASOUND_LIBRARY})

# The libraries the first frame does not need, loaded after it or at their first use, and the
# rule for each (see QuarnDelayLoad.cmake): STOP, the program cannot work without it and stops
# right after its first game frame when it is missing; otherwise the feature that goes off.
include(${CMAKE_CURRENT_LIST_DIR}/QuarnDelayLoad.cmake)
#                  target            package     scope   without it      libraries
quarn_delay_loaded(quarn_openal      OPENAL      GLOBAL  STOP            openal)
quarn_delay_loaded(quarn_vorbisfile  VORBISFILE  GLOBAL  STOP            vorbisfile)
quarn_delay_loaded(quarn_mpg123      MPG123      GLOBAL  STOP            mpg123)
quarn_delay_loaded(quarn_websockets  LWS         GLOBAL  STOP            websockets)
quarn_delay_loaded(quarn_openssl     OPENSSL     GLOBAL  STOP            ssl crypto)
quarn_delay_loaded(quarn_libzip      LIBZIP      GLOBAL  STOP            zip)
quarn_delay_loaded(quarn_png         PNG         GLOBAL  STOP            png16)
quarn_delay_loaded(quarn_jpeg        JPEG        GLOBAL  STOP            jpeg)
quarn_delay_loaded(quarn_freetype    FREETYPE    GLOBAL  STOP            freetype)
quarn_delay_loaded(quarn_fontconfig  FONTCONFIG  GLOBAL  STOP            fontconfig)
quarn_delay_loaded(quarn_glfw        GLFW        GLOBAL  STOP            glfw)
# libcurl and FFmpeg bring twenty-odd and eighty-odd libraries of their own: kept out of the
# global scope, which every later load searches.
quarn_delay_loaded(quarn_curl        CURL        LOCAL   network         curl)
quarn_delay_loaded(quarn_ffmpeg      FFMPEG      LOCAL   video           avformat avcodec swscale swresample avutil)
quarn_delay_loaded(quarn_asound      ASOUND      GLOBAL  "device sound"  asound)
# One stub for each function the program's own code calls in them.
quarn_delay_load_stubs(quarn_late_loaded TABLE quarn_delay_load_table USERS quarn_host quarn_engine quarn_app
  LISTING ${PROJECT_BINARY_DIR}/late-loaded-libraries.txt)
