# JUCE from Debian's juce-modules-source, the system codec libraries it expects,
# and the test and benchmark frameworks.
find_package(JUCE CONFIG REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(ORVELLA_SYSTEM_LIBS REQUIRED IMPORTED_TARGET
    libpng libjpeg zlib flac)
find_package(Threads REQUIRED)
