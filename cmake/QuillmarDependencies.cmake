# Third-party libraries, all from the distribution's packages.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(fmt REQUIRED)
find_package(absl REQUIRED)
find_package(utf8cpp REQUIRED)

pkg_check_modules(LUAJIT REQUIRED IMPORTED_TARGET luajit)
pkg_check_modules(PHYSFS REQUIRED IMPORTED_TARGET physfs)
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
find_package(ZLIB REQUIRED)
find_package(OpenSSL REQUIRED)
# Standalone asio is header-only (libasio-dev); its header sits in the system include directory.
find_path(ASIO_INCLUDE_DIR asio.hpp REQUIRED)

# The host window: Xlib and GLX; the window tests send real input through XTest.
find_package(X11 REQUIRED)
find_package(OpenGL REQUIRED COMPONENTS GLX OpenGL)
# OpenGL entry points beyond 1.1 and the extension queries of the graphics device.
find_package(GLEW REQUIRED)

# Sound: OpenAL Soft plays, libvorbisfile decodes Ogg Vorbis; the fixture tool encodes with libvorbisenc.
pkg_check_modules(OPENAL REQUIRED IMPORTED_TARGET openal)
pkg_check_modules(VORBISFILE REQUIRED IMPORTED_TARGET vorbisfile)
# The sound loader also reads a file's pages and headers itself, before the decoder opens it.
pkg_check_modules(VORBIS REQUIRED IMPORTED_TARGET vorbis ogg)
pkg_check_modules(VORBISENC REQUIRED IMPORTED_TARGET vorbisenc vorbis ogg)
# The QR-code widget encodes its texts with qrcodegen.
pkg_check_modules(QRCODEGEN REQUIRED IMPORTED_TARGET qrcodegencpp)
# The sound catalogue: protobuf messages compiled from schemas/ by protoc at build time, a JSON index.
find_package(Protobuf REQUIRED)
find_package(nlohmann_json REQUIRED)
# The asset catalogue's sprite sheets: raw LZMA1 streams, decoded (and, by the fixture tool, encoded)
# with liblzma.
pkg_check_modules(LZMA REQUIRED IMPORTED_TARGET liblzma)
# The scripts' regexMatch: PCRE2 keeps its backtracking on the heap, within limits set per search.
pkg_check_modules(PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)
