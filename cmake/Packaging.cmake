# The Debian package of the Linux tool: what `cmake --install` lays out, under
# /usr (configure with CMAKE_INSTALL_PREFIX=/usr, so that the libdir is the
# multiarch one the tool's run path names). Built by `cpack` in the build folder;
# scripts/package.sh does it all. The Windows builds are zipped by that script.
if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
    return()
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvaine)
set(CPACK_PACKAGE_VENDOR "Quorvaine")
set(CPACK_PACKAGE_CONTACT "Quorvaine maintainers <quorvaine@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "read and rewrite the code of I2C chip cards")
set(CPACK_PACKAGE_DESCRIPTION
"Quorvaine reads and rewrites the four-byte code stored on an I2C chip card
of the KELVARO range. It opens the card reader, shows the code the card holds,
writes the code the operator types, and reads it back. Its window is in French.
.
It comes with two reader libraries: the PC/SC reader, for real card readers
through pcscd (the default), and a simulated reader, a card in software
(LD_LIBRARY_PATH=/usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/quorvaine/simulator quorvaine).")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Folders the install makes get these modes, not whatever the umask gives.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends from the libraries the tool and the reader libraries link against.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The PC/SC reader library talks to real readers only through the service.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS pcscd)

include(CPack)
