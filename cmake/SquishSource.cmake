# libsquish's source tree for builds that compile the library themselves.
# Debian has no MinGW package of libsquish, so a Windows build without
# KORVATH_SQUISH_SOURCE fetches Debian's source of the release the Linux
# build links into <build>/_deps and uses it.
include(${CMAKE_CURRENT_LIST_DIR}/DebianSource.cmake)
if(WIN32 AND NOT KORVATH_SQUISH_SOURCE)
  korvath_debian_source(squish_tree libsquish 1.15-3 squish.h
                        HINT "give a libsquish 1.15 source tree with -DKORVATH_SQUISH_SOURCE=<folder>.")
  set(KORVATH_SQUISH_SOURCE "${squish_tree}" CACHE PATH
      "libsquish source tree to build instead of the system's library" FORCE)
endif()
if(KORVATH_SQUISH_SOURCE AND NOT EXISTS "${KORVATH_SQUISH_SOURCE}/squish.h")
  message(FATAL_ERROR "  KORVATH_SQUISH_SOURCE=${KORVATH_SQUISH_SOURCE} is not a libsquish source tree (no squish.h).")
endif()
