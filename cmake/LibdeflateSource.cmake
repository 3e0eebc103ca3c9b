# libdeflate's source tree for builds that compile the library themselves.
# Debian has no MinGW package of libdeflate, so a Windows build without
# KORVATH_LIBDEFLATE_SOURCE fetches Debian's source of the release the Linux
# build links into <build>/_deps and uses it.
include(${CMAKE_CURRENT_LIST_DIR}/DebianSource.cmake)
if(WIN32 AND NOT KORVATH_LIBDEFLATE_SOURCE)
  korvath_debian_source(libdeflate_tree libdeflate 1.14-1 libdeflate.h
                        HINT "give a libdeflate 1.14 source tree with -DKORVATH_LIBDEFLATE_SOURCE=<folder>.")
  set(KORVATH_LIBDEFLATE_SOURCE "${libdeflate_tree}" CACHE PATH
      "libdeflate source tree to build instead of the system's library" FORCE)
endif()
if(KORVATH_LIBDEFLATE_SOURCE AND NOT EXISTS "${KORVATH_LIBDEFLATE_SOURCE}/libdeflate.h")
  message(FATAL_ERROR "  KORVATH_LIBDEFLATE_SOURCE=${KORVATH_LIBDEFLATE_SOURCE} is not a libdeflate source tree (no libdeflate.h).")
endif()
