# What an installation adds beyond the programs, their language modules and help pages (each
# installed by its own folder): the desktop entry, the archive's file type, the icons, the man
# pages, the shell completion and the AppStream description. The Debian package is made from
# this installation (cmake/Package.cmake).
set(_pkg ${PROJECT_SOURCE_DIR}/packaging)
set(_out ${PROJECT_BINARY_DIR}/packaging)
set(SC_DESKTOP_ID org.sealedchamber.Sealcase)

install(FILES ${_pkg}/${SC_DESKTOP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${_pkg}/${SC_DESKTOP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${_pkg}/sealedchamber-mime.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages
        RENAME sealedchamber.xml)
install(FILES ${_pkg}/completion/sealcase
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)

# Icons: the scalable originals and PNGs rendered from them for the fixed sizes, for the program
# (also the menu entry's) and for the archive type.
set(SC_ICON_SIZES 16 22 24 32 48 64 128 256)
set(_icons sealcase.svg:apps:sealedchamber archive.svg:mimetypes:application-x-sealedchamber-archive)
find_program(SC_RSVG_CONVERT rsvg-convert)
set(_rendered "")
foreach(entry ${_icons})
  string(REPLACE ":" ";" icon ${entry})
  list(GET icon 0 svg)
  list(GET icon 1 context)
  list(GET icon 2 name)
  set(src ${PROJECT_SOURCE_DIR}/resources/icons/${svg})
  install(FILES ${src} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/${context}
          RENAME ${name}.svg)
  if(NOT SC_RSVG_CONVERT)
    continue()
  endif()
  foreach(size ${SC_ICON_SIZES})
    set(png ${_out}/icons/${size}x${size}/${name}.png)
    add_custom_command(OUTPUT ${png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${_out}/icons/${size}x${size}
      COMMAND ${SC_RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${src}
      DEPENDS ${src} VERBATIM)
    list(APPEND _rendered ${png})
    install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/${context})
  endforeach()
endforeach()
if(NOT SC_RSVG_CONVERT)
  message(WARNING "rsvg-convert not found (librsvg2-bin): only the scalable icons are installed")
endif()

# Man pages from their scdoc sources, compressed as Debian keeps them.
find_program(SC_SCDOC scdoc)
set(_manpages "")
if(SC_SCDOC)
  foreach(page sealcase.1 sealsfx.1)
    set(src ${_pkg}/man/${page}.scd)
    set(out ${_out}/man/${page}.gz)
    add_custom_command(OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${_out}/man
      COMMAND sh -c "\"$1\" < \"$2\" | gzip -9n > \"$3\"" sh ${SC_SCDOC} ${src} ${out}
      DEPENDS ${src} VERBATIM)
    list(APPEND _manpages ${out})
  endforeach()
  install(FILES ${_manpages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  message(WARNING "scdoc not found: the man pages are not built")
endif()
add_custom_target(sc_install_files ALL DEPENDS ${_rendered} ${_manpages})

include(${PROJECT_SOURCE_DIR}/cmake/Package.cmake)
