# Builds a file manager's module when its extension package is found, twice: the shipped one,
# installed into the file manager's extension folder, and a test build (not installed) that starts a
# recording stand-in instead of the installed program.
find_package(PkgConfig REQUIRED)

# sc_shell_module(<name> <extension package> <pkg-config variable of its folder> <gtk package>
#                 <prefix of the entry points> <sources...>)
function(sc_shell_module name package dirvar gtk entries)
  pkg_check_modules(SC_${name} QUIET IMPORTED_TARGET ${package})
  pkg_check_modules(SC_${name}_gtk QUIET IMPORTED_TARGET ${gtk})
  if(NOT SC_${name}_FOUND OR NOT SC_${name}_gtk_FOUND)
    message(STATUS "File-manager module ${name}: ${package} or ${gtk} not found, not built")
    return()
  endif()
  pkg_get_variable(_dir ${package} ${dirvar})
  pkg_get_variable(_prefix ${package} prefix)
  # Relative to the prefix, so that `cmake --install --prefix` places it under that prefix.
  if(_dir MATCHES "^/usr/" AND _prefix STREQUAL "/usr")
    string(REGEX REPLACE "^/usr/" "" _dir "${_dir}")
  endif()

  # Only the entry points leave the module (the C++ library's template instances stay inside).
  set(_exports ${CMAKE_CURRENT_BINARY_DIR}/exports.map)
  file(WRITE ${_exports} "{ global: ${entries}_*; local: *; };\n")

  set(_targets sealshell-${name})
  if(NOT SC_FUZZ)
    list(APPEND _targets sealshell-${name}-test)
  endif()
  foreach(t ${_targets})
    add_library(${t} MODULE ${ARGN} ${PROJECT_SOURCE_DIR}/shellext/adapter/menu_glue.cpp)
    target_link_libraries(${t} PRIVATE sealshell_core PkgConfig::SC_${name} PkgConfig::SC_${name}_gtk)
    target_include_directories(${t} PRIVATE ${PROJECT_SOURCE_DIR})
    target_compile_definitions(${t} PRIVATE G_LOG_DOMAIN="sealshell")
    set_target_properties(${t} PROPERTIES PREFIX "" CXX_VISIBILITY_PRESET hidden
                                          VISIBILITY_INLINES_HIDDEN ON)
    target_link_options(${t} PRIVATE -Wl,--version-script=${_exports} -Wl,--no-undefined)
    set_property(TARGET ${t} APPEND PROPERTY LINK_DEPENDS ${_exports})
  endforeach()
  install(TARGETS sealshell-${name} LIBRARY DESTINATION ${_dir})
  if(NOT SC_FUZZ)
    set(_fake ${CMAKE_CURRENT_BINARY_DIR}/fake-sealcase-${name})
    target_compile_definitions(sealshell-${name}-test PRIVATE SC_SHELL_TEST_PROGRAM="${_fake}")
    set_target_properties(sealshell-${name}-test PROPERTIES SC_FAKE_PROGRAM ${_fake}
                                                            SC_EXTENSION_PACKAGE ${package}
                                                            SC_GTK_PACKAGE ${gtk})
  endif()
endfunction()
