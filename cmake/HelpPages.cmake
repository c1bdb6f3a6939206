# The help pages (resources/help/<lang>/*.html and their style sheet) go beside the program in the
# build, where a program started from the build folder finds them first, and into the installed
# data folder.
set(_help_src ${PROJECT_SOURCE_DIR}/resources/help)
file(GLOB_RECURSE _help_files CONFIGURE_DEPENDS RELATIVE ${_help_src} ${_help_src}/*)
foreach(f ${_help_files})
  configure_file(${_help_src}/${f} ${PROJECT_BINARY_DIR}/app/help/${f} COPYONLY)
endforeach()
install(DIRECTORY ${_help_src}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/sealedchamber/help)
