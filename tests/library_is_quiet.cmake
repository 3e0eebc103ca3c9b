# Fails when a source file of the library layers (util, formats, ops) prints,
# ends the process, handles signals or opens a window: only the program
# decides those.
#   cmake -DSOURCE_DIR=<src> -P library_is_quiet.cmake
set(forbidden "std::cout|std::cerr|(^|[^a-z_])printf\\(|puts\\(|std::exit|(^|[^a-z_])_?exit\\(|abort\\(|(^|[^a-z_])signal\\(|sigaction|SetConsoleCtrlHandler|MessageBox|fl_alert")
set(found "")
foreach(layer util formats ops)
  file(GLOB_RECURSE sources ${SOURCE_DIR}/${layer}/*.h ${SOURCE_DIR}/${layer}/*.cpp)
  foreach(source ${sources})
    file(STRINGS ${source} lines REGEX "${forbidden}")
    foreach(line ${lines})
      string(STRIP "${line}" line)
      if(NOT line MATCHES "^//")
        list(APPEND found "${source}: ${line}")
      endif()
    endforeach()
  endforeach()
endforeach()
if(found)
  list(JOIN found "\n" report)
  message(FATAL_ERROR "The library layers must not print, exit, handle signals or open a window:\n${report}")
endif()
