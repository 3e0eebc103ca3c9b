# Install rules and packages.
#
# Linux, laid out as Debian expects (cpack -G DEB, prefix /usr):
#   lib/korvath-arc/korvath-arc        the program
#   lib/korvath-arc/korvath-arc-dialog.so  its dialog window, loaded when the dialog opens
#   lib/korvath-arc/Readme.txt         its read-me, where the program looks for it
#   bin/korvath-arc                    a relative link to the program
#   share/man/man1/korvath-arc.1.gz    the man page
#   share/doc/korvath-arc/README.md
#   share/doc/korvath-arc/docs/*.png   the pictures the README shows
# The program finds Readme.txt beside its real file, so an installed program
# never tries to write into a system folder.
#
# Windows (cpack -G ZIP): korvath-arc.exe, Readme.txt and README.md in one
# folder, the README's pictures in docs/ below it. README.md and Readme.txt
# differ in more than letter case, so they can stand side by side on a file
# system that ignores it.

set(package_dir ${CMAKE_BINARY_DIR}/package)
# The README links these, by paths relative to itself.
set(readme_pictures ${PROJECT_SOURCE_DIR}/docs/dialog.png ${PROJECT_SOURCE_DIR}/docs/dialog-windows.png
    ${PROJECT_SOURCE_DIR}/docs/dialog-chooser.png ${PROJECT_SOURCE_DIR}/docs/dialog-end.png
    ${PROJECT_SOURCE_DIR}/docs/dialog-browse.png ${PROJECT_SOURCE_DIR}/docs/dialog-browse-windows.png)
file(MAKE_DIRECTORY ${package_dir})

# Readme.txt: exactly what the program writes on its first run, made by
# running the built program (through Wine in a cross build).
set(readme ${package_dir}/Readme.txt)
set(readme_files)
if(NOT CMAKE_CROSSCOMPILING OR CMAKE_CROSSCOMPILING_EMULATOR)
  set(readme_files ${readme})
  add_custom_command(
    OUTPUT ${readme}
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:korvath-arc> -DOUTPUT=${readme}
            "-DEMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}" -DWINEPREFIX=${CMAKE_BINARY_DIR}/wine
            -P ${CMAKE_CURRENT_LIST_DIR}/WriteReadme.cmake
    DEPENDS korvath-arc ${CMAKE_CURRENT_LIST_DIR}/WriteReadme.cmake
    COMMENT "Writing Readme.txt with the program"
    VERBATIM)
  add_custom_target(korvath_readme ALL DEPENDS ${readme})
else()
  message(WARNING "No emulator (Wine) runs the program in this cross build: the installed files lack Readme.txt.")
endif()

if(WIN32)
  install(TARGETS korvath-arc RUNTIME DESTINATION .)
  install(FILES ${readme_files} ${PROJECT_SOURCE_DIR}/README.md DESTINATION .)
  install(FILES ${readme_pictures} DESTINATION docs)
else()
  set(program_dir lib/korvath-arc)
  install(TARGETS korvath-arc RUNTIME DESTINATION ${program_dir})
  if(TARGET korvath-arc-dialog)
    install(TARGETS korvath-arc-dialog LIBRARY DESTINATION ${program_dir})
  endif()
  if(readme_files)
    install(FILES ${readme_files} DESTINATION ${program_dir})
  endif()
  # The link is made here and installed as a link.
  file(RELATIVE_PATH link_target /prefix/bin /prefix/${program_dir}/korvath-arc)
  file(CREATE_LINK ${link_target} ${package_dir}/korvath-arc SYMBOLIC)
  install(FILES ${package_dir}/korvath-arc DESTINATION bin)

  # The man page, compressed as Debian ships man pages (no name or time in the header).
  find_program(KORVATH_GZIP gzip REQUIRED)
  configure_file(${PROJECT_SOURCE_DIR}/docs/korvath-arc.1.in ${package_dir}/man/korvath-arc.1 @ONLY)
  add_custom_command(
    OUTPUT ${package_dir}/korvath-arc.1.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${package_dir}/man/korvath-arc.1 ${package_dir}/korvath-arc.1
    COMMAND ${KORVATH_GZIP} -9 -n -f ${package_dir}/korvath-arc.1
    DEPENDS ${package_dir}/man/korvath-arc.1
    VERBATIM
    COMMENT "Compressing the man page")
  add_custom_target(korvath_man ALL DEPENDS ${package_dir}/korvath-arc.1.gz)
  install(FILES ${package_dir}/korvath-arc.1.gz DESTINATION share/man/man1)
  install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION share/doc/korvath-arc)
  install(FILES ${readme_pictures} DESTINATION share/doc/korvath-arc/docs)
  # The desktop's menu entry, which starts the window (on an archive opened
  # with it, in its browser), its icon and the type of the archives it opens.
  if(TARGET korvath-arc-dialog)
    install(FILES ${PROJECT_SOURCE_DIR}/tools/korvath-arc.desktop DESTINATION share/applications)
    install(FILES ${PROJECT_SOURCE_DIR}/tools/korvath-arc-mime.xml DESTINATION share/mime/packages
            RENAME korvath-arc.xml)
    install(FILES ${PROJECT_SOURCE_DIR}/tools/korvath-arc.png DESTINATION share/icons/hicolor/128x128/apps)
  endif()
endif()

set(CPACK_PACKAGE_NAME korvath-arc)
set(CPACK_PACKAGE_VENDOR Tavinel)
set(CPACK_PACKAGE_CONTACT "Tavinel <korvath@tavinel.example>")
set(CPACK_PACKAGE_HOMEPAGE_URL https://tavinel.example)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "unpack and repack a game's ARC archives")
set(CPACK_PACKAGE_DESCRIPTION
    "Korvath ARC Tool unpacks a game's ARC archives into a folder of ordinary files:\n"
    "textures as DDS images, message files as UTF-8 text, sounds as .wav, and\n"
    "everything else as it is stored. It packs the edited files back into a new\n"
    "archive beside the original.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_STRIP_FILES ON)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME korvath-arc-${PROJECT_VERSION}-windows-x64)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  # Depends: from the libraries the program and its dialog link, through dpkg-shlibdeps.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  # The window's Open folder hands the folder to xdg-open.
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS xdg-utils)
endif()
include(CPack)
