# FLTK for the Windows build, as target korvath_fltk: Debian has no MinGW
# package of FLTK, so the build compiles Debian's source of FLTK 1.3 into
# static libraries, in a build of its own under <build>/_deps/fltk-build that
# takes none of this project's flags or warnings. Only the libraries the window
# needs are built: no fluid, tests, examples, OpenGL or documents. JPEG and PNG
# are FLTK's own copies, with their symbols renamed, beside the program's zlib.
# KORVATH_FLTK_SOURCE names another FLTK 1.3 tree to build instead.
include(ExternalProject)
include(${CMAKE_CURRENT_LIST_DIR}/DebianSource.cmake)

set(KORVATH_FLTK_SOURCE "" CACHE PATH "FLTK 1.3 source tree to build for the Windows program")
if(NOT KORVATH_FLTK_SOURCE)
  # The Linux build's release (1.3.8-5 in Debian 12) has no source in the
  # archive that this build reaches, so the source comes from the newer
  # release of the same 1.3 series in Debian's development suite.
  korvath_debian_source(fltk_tree fltk1.3 1.3.11-3 FL/Fl.H SUITE sid
                        HINT "give an FLTK 1.3 source tree with -DKORVATH_FLTK_SOURCE=<folder>.")
  set(KORVATH_FLTK_SOURCE "${fltk_tree}" CACHE PATH "FLTK 1.3 source tree to build for the Windows program" FORCE)
endif()
if(NOT EXISTS "${KORVATH_FLTK_SOURCE}/FL/Fl.H")
  message(FATAL_ERROR "  KORVATH_FLTK_SOURCE=${KORVATH_FLTK_SOURCE} is not an FLTK source tree (no FL/Fl.H).")
endif()

set(fltk_build ${CMAKE_BINARY_DIR}/_deps/fltk-build)
# In the order they are linked: each uses the ones after it.
set(fltk_archives)
foreach(name fltk_images fltk_jpeg fltk_png fltk_z fltk)
  list(APPEND fltk_archives ${fltk_build}/lib/lib${name}.a)
endforeach()
# FLTK's build runs in a folder of its own: a toolchain file given relative
# to this build (or, failing that, to the source) is handed on as an absolute path.
set(korvath_fltk_toolchain ${CMAKE_TOOLCHAIN_FILE})
if(NOT IS_ABSOLUTE "${korvath_fltk_toolchain}")
  if(EXISTS "${CMAKE_BINARY_DIR}/${korvath_fltk_toolchain}")
    set(korvath_fltk_toolchain ${CMAKE_BINARY_DIR}/${korvath_fltk_toolchain})
  else()
    set(korvath_fltk_toolchain ${PROJECT_SOURCE_DIR}/${korvath_fltk_toolchain})
  endif()
endif()
ExternalProject_Add(korvath_fltk_build
  SOURCE_DIR ${KORVATH_FLTK_SOURCE}
  BINARY_DIR ${fltk_build}
  CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${korvath_fltk_toolchain} -DCMAKE_BUILD_TYPE=Release
             -DOPTION_BUILD_SHARED_LIBS=OFF -DOPTION_USE_GL=OFF -DOPTION_CAIRO=OFF
             -DFLTK_BUILD_TEST=OFF -DFLTK_BUILD_EXAMPLES=OFF
             -DOPTION_BUILD_HTML_DOCUMENTATION=OFF -DOPTION_BUILD_PDF_DOCUMENTATION=OFF
             -DOPTION_USE_SYSTEM_LIBJPEG=OFF -DOPTION_USE_SYSTEM_LIBPNG=OFF -DOPTION_USE_SYSTEM_ZLIB=OFF
  # fltk_images brings the image libraries with it.
  BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --target fltk fltk_images
  INSTALL_COMMAND ""
  BUILD_BYPRODUCTS ${fltk_archives}
  LOG_CONFIGURE ON LOG_BUILD ON LOG_OUTPUT_ON_FAILURE ON)

add_library(korvath_fltk INTERFACE)
# The headers, and FL/abi-version.h that FLTK's configure writes.
target_include_directories(korvath_fltk SYSTEM INTERFACE ${KORVATH_FLTK_SOURCE} ${fltk_build})
# The system libraries FLTK calls: windows and drawing, the common controls
# and dialogs, COM and the shell (the file choosers), sockets (Fl::add_fd).
target_link_libraries(korvath_fltk INTERFACE ${fltk_archives} comctl32 comdlg32 ole32 uuid shell32
                                             gdi32 user32 advapi32 ws2_32)
add_dependencies(korvath_fltk korvath_fltk_build)
