# libdeflate's source tree for builds that compile the library themselves.
# Debian has no MinGW package of libdeflate, so a Windows build without
# KORVATH_LIBDEFLATE_SOURCE fetches Debian's source of the release the Linux
# build links (scripts/libdeflate-source.sh) into <build>/_deps and uses it.
if(WIN32 AND NOT KORVATH_LIBDEFLATE_SOURCE)
  message(STATUS "Fetching libdeflate's source with scripts/libdeflate-source.sh")
  execute_process(
    COMMAND ${PROJECT_SOURCE_DIR}/scripts/libdeflate-source.sh ${CMAKE_BINARY_DIR}/_deps
    RESULT_VARIABLE libdeflate_status
    OUTPUT_VARIABLE libdeflate_tree OUTPUT_STRIP_TRAILING_WHITESPACE
    ERROR_VARIABLE libdeflate_errors)
  if(NOT libdeflate_status EQUAL 0 OR NOT EXISTS "${libdeflate_tree}/libdeflate.h")
    # The script's last line of complaint says why (no network, no dpkg-dev).
    # The messages are indented so that CMake shows each on one line.
    string(STRIP "${libdeflate_errors}" libdeflate_errors)
    string(REGEX REPLACE ".*\n" "" libdeflate_errors "${libdeflate_errors}")
    message(FATAL_ERROR "  Could not fetch libdeflate's source with scripts/libdeflate-source.sh, which needs "
                        "dpkg-dev and Debian's archive (${libdeflate_errors}); give a libdeflate 1.14 source tree "
                        "with -DKORVATH_LIBDEFLATE_SOURCE=<folder>.")
  endif()
  set(KORVATH_LIBDEFLATE_SOURCE "${libdeflate_tree}" CACHE PATH
      "libdeflate source tree to build instead of the system's library" FORCE)
endif()
if(KORVATH_LIBDEFLATE_SOURCE AND NOT EXISTS "${KORVATH_LIBDEFLATE_SOURCE}/libdeflate.h")
  message(FATAL_ERROR "  KORVATH_LIBDEFLATE_SOURCE=${KORVATH_LIBDEFLATE_SOURCE} is not a libdeflate source tree (no libdeflate.h).")
endif()
