# korvath_debian_source(<variable> <package> <Debian version> <file> [SUITE <suite>] [HINT <text>])
# Unpacks Debian's source of a package into <build>/_deps with
# scripts/debian-source.sh and sets <variable> to its tree, in which <file>
# must be. Stops the configure with the script's reason, and the hint of
# another way to give the tree, when it cannot.
function(korvath_debian_source variable package version file)
  cmake_parse_arguments(PARSE_ARGV 4 arg "" "SUITE;HINT" "")
  set(suite)
  if(arg_SUITE)
    set(suite --suite ${arg_SUITE})
  endif()
  message(STATUS "Fetching Debian's source of ${package} ${version} with scripts/debian-source.sh")
  execute_process(
    COMMAND ${PROJECT_SOURCE_DIR}/scripts/debian-source.sh ${suite} ${package} ${version} ${CMAKE_BINARY_DIR}/_deps
    RESULT_VARIABLE status
    OUTPUT_VARIABLE tree OUTPUT_STRIP_TRAILING_WHITESPACE
    ERROR_VARIABLE errors)
  if(NOT status EQUAL 0 OR NOT EXISTS "${tree}/${file}")
    # The script's last line of complaint says why (no network, no dpkg-dev).
    # The message is indented so that CMake shows it on one line.
    string(STRIP "${errors}" errors)
    string(REGEX REPLACE ".*\n" "" errors "${errors}")
    message(FATAL_ERROR "  Could not fetch Debian's source of ${package} ${version} with scripts/debian-source.sh, "
                        "which needs dpkg-dev and Debian's archive (${errors}); ${arg_HINT}")
  endif()
  set(${variable} "${tree}" PARENT_SCOPE)
endfunction()
