# stb's source tree for builds that compile stb_image_resize themselves.
# Debian has no MinGW package of libstb, so a Windows build without
# KORVATH_STB_SOURCE fetches Debian's source of the release the Linux build
# links into <build>/_deps and uses it.
include(${CMAKE_CURRENT_LIST_DIR}/DebianSource.cmake)
if(WIN32 AND NOT KORVATH_STB_SOURCE)
  korvath_debian_source(stb_tree libstb 0.0~git20220908.8b5f1f3+ds-1 stb_image_resize.h
                        HINT "give an stb source tree with -DKORVATH_STB_SOURCE=<folder>.")
  set(KORVATH_STB_SOURCE "${stb_tree}" CACHE PATH
      "stb source tree to build stb_image_resize from instead of the system's libstb" FORCE)
endif()
if(KORVATH_STB_SOURCE AND NOT EXISTS "${KORVATH_STB_SOURCE}/stb_image_resize.h")
  message(FATAL_ERROR "  KORVATH_STB_SOURCE=${KORVATH_STB_SOURCE} is not an stb source tree (no stb_image_resize.h).")
endif()
