# Cross build for 64-bit Windows with Debian's MinGW-w64 (packages
# g++-mingw-w64-x86-64-posix and libz-mingw-w64-dev). The program uses
# std::thread, so the compilers of the POSIX thread model are taken. Everything
# is linked statically: korvath-arc.exe needs no DLL beyond the system's own.
# Programs built here run under Wine when it is installed (tests, CTest).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KORVATH_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KORVATH_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KORVATH_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${KORVATH_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${KORVATH_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# zlib's archive rather than its DLL.
set(ZLIB_USE_STATIC_LIBS ON)

# -static also takes winpthread's archive instead of its DLL.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

find_program(KORVATH_WINE NAMES wine wine64)
if(KORVATH_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KORVATH_WINE})
endif()
