# The Debian package `sealedchamber`, made by CPack from the installation of this build (no
# second compile): `cpack --config <build>/CPackConfig.cmake -G DEB`. Configure the build with
# -DCMAKE_INSTALL_PREFIX=/usr, since the programs keep the installed paths they were built with.
set(_doc ${CMAKE_INSTALL_DATADIR}/doc/sealedchamber)
set(_pkg ${PROJECT_SOURCE_DIR}/packaging)
set(_out ${PROJECT_BINARY_DIR}/packaging)

# Debian keeps a copyright file and its changelog (compressed, without a time stamp) with every
# package.
install(FILES ${_pkg}/debian/copyright DESTINATION ${_doc})
add_custom_command(OUTPUT ${_out}/changelog.Debian.gz
  COMMAND sh -c "gzip -9nc < \"$1\" > \"$2\"" sh ${_pkg}/debian/changelog ${_out}/changelog.Debian.gz
  DEPENDS ${_pkg}/debian/changelog VERBATIM)
add_custom_target(sc_debian_changelog ALL DEPENDS ${_out}/changelog.Debian.gz)
install(FILES ${_out}/changelog.Debian.gz DESTINATION ${_doc})
install(FILES ${_pkg}/debian/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME sealedchamber)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME sealedchamber)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_PACKAGE_CONTACT "Ironvault Sealedchamber developers <packages@sealedchamber.example.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://sealedchamber.example.org/)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "encrypts files and folders into password-protected archives")
# The long description; CPack puts the summary above it and indents it for the control file.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Sealedchamber gathers files and folders into an encrypted archive (.ivc)
under a password: AES-256 or AES-128, optionally compressed. Archives can be
listed, extended, thinned, saved under a new password and decrypted in a
window, on the command line or by other programs over D-Bus. It also makes
self-extracting archives that need nothing but the password, and securely
deletes the source files.

The package brings menu entries for the Nautilus, Caja, Nemo and Thunar file
managers and a service menu for Dolphin.")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS xdg-utils)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "nautilus | caja | nemo | thunar | dolphin")
# Strips what install(TARGETS) installs; the self-extractor stub is installed as a plain program
# and keeps its layout.
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

# Depends comes from the libraries the two programs load, as dpkg-shlibdeps finds them at
# packaging time (cmake/DebianDepends.cmake.in). The file managers' modules are left out on
# purpose: they load only into a file manager, whose package already brings their libraries.
set(SC_SHLIBDEPS_BINARIES "$<TARGET_FILE:sealcase>")
if(TARGET sealsfx)
  string(APPEND SC_SHLIBDEPS_BINARIES ";$<TARGET_FILE:sealsfx>")
endif()
find_program(SC_DPKG_SHLIBDEPS dpkg-shlibdeps)
configure_file(${PROJECT_SOURCE_DIR}/cmake/DebianDepends.cmake.in
               ${_out}/DebianDepends.cmake.in @ONLY)
file(GENERATE OUTPUT ${_out}/DebianDepends.cmake INPUT ${_out}/DebianDepends.cmake.in)
set(CPACK_PROJECT_CONFIG_FILE ${_out}/DebianDepends.cmake)

include(CPack)
