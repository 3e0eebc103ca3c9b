# Writes the Readme.txt that the program writes beside itself on its first run,
# by running a copy of the built program in a scratch folder:
#   cmake -DPROGRAM=<korvath-arc> -DOUTPUT=<Readme.txt>
#         [-DEMULATOR=<wine>] [-DWINEPREFIX=<folder>] -P WriteReadme.cmake
# A cross build runs the program through its emulator; Wine then uses the
# environment's WINEPREFIX, else the one given here.
get_filename_component(output_dir "${OUTPUT}" DIRECTORY)
set(scratch "${output_dir}/readme-run")
file(REMOVE_RECURSE "${scratch}")
file(MAKE_DIRECTORY "${scratch}/bin")
file(COPY "${PROGRAM}" DESTINATION "${scratch}/bin")
get_filename_component(name "${PROGRAM}" NAME)

# "-h" with two more arguments prints the usage text and touches no file.
set(command "${scratch}/bin/${name}" -h archive.arc folder)
if(EMULATOR)
  if(NOT DEFINED ENV{WINEPREFIX} AND WINEPREFIX)
    set(ENV{WINEPREFIX} "${WINEPREFIX}")
  endif()
  set(ENV{WINEDEBUG} -all)
  # No window of Wine's own while it sets up a new prefix, and no offer to
  # install its .NET and HTML engines.
  if(NOT DEFINED ENV{WINEDLLOVERRIDES})
    set(ENV{WINEDLLOVERRIDES} "mscoree,mshtml=")
  endif()
  unset(ENV{DISPLAY})
  unset(ENV{WAYLAND_DISPLAY})
  set(command ${EMULATOR} ${command})
endif()
# Files rather than pipes: a Wine server that outlives the program must not
# hold the build's output open.
execute_process(COMMAND ${command}
  WORKING_DIRECTORY "${scratch}"
  RESULT_VARIABLE status
  INPUT_FILE /dev/null OUTPUT_FILE "${scratch}/stdout" ERROR_FILE "${scratch}/stderr")
if(NOT status EQUAL 0 OR NOT EXISTS "${scratch}/bin/Readme.txt")
  file(READ "${scratch}/stderr" errors)
  message(FATAL_ERROR "The program did not write its Readme.txt (exit status ${status}): ${errors}")
endif()
file(COPY_FILE "${scratch}/bin/Readme.txt" "${OUTPUT}")
file(REMOVE_RECURSE "${scratch}")
