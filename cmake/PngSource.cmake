# libpng's source tree for builds that compile the library themselves.
# Debian has no MinGW package of libpng, so a Windows build without
# KORVATH_PNG_SOURCE fetches Debian's source of the release the Linux build
# links (1.6.39, with Debian's fixes) into <build>/_deps and uses it: the
# revision of Debian 12's own suite, which a point release of Debian 12 may
# replace with a newer one, to be named here then.
include(${CMAKE_CURRENT_LIST_DIR}/DebianSource.cmake)
if(WIN32 AND NOT KORVATH_PNG_SOURCE)
  korvath_debian_source(png_tree libpng1.6 1.6.39-2+deb12u5 png.h
                        HINT "give a libpng 1.6 source tree with -DKORVATH_PNG_SOURCE=<folder>.")
  set(KORVATH_PNG_SOURCE "${png_tree}" CACHE PATH "libpng source tree to build instead of the system's library" FORCE)
endif()
if(KORVATH_PNG_SOURCE AND NOT EXISTS "${KORVATH_PNG_SOURCE}/scripts/pnglibconf.h.prebuilt")
  message(FATAL_ERROR "  KORVATH_PNG_SOURCE=${KORVATH_PNG_SOURCE} is not a libpng 1.6 source tree (no scripts/pnglibconf.h.prebuilt).")
endif()
