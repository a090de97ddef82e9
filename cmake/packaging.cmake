# Install rules and the DEB and TGZ packages made by cpack.
include(GNUInstallDirs)

# The man page carries the project version in its .TH line.
set(man_page ${PROJECT_BINARY_DIR}/kaldo.1)
add_custom_command(OUTPUT ${man_page}.gz
  COMMAND ${CMAKE_COMMAND} -DSOURCE=${PROJECT_SOURCE_DIR}/docs/kaldo.1 -DOUTPUT=${man_page}
          -DVERSION=${PROJECT_VERSION} -P ${PROJECT_SOURCE_DIR}/cmake/man_page.cmake
  DEPENDS ${PROJECT_SOURCE_DIR}/docs/kaldo.1 ${PROJECT_SOURCE_DIR}/cmake/man_page.cmake
  WORKING_DIRECTORY ${PROJECT_BINARY_DIR}
  COMMENT "Generating the man page for kaldo ${PROJECT_VERSION}")
add_custom_target(man_page ALL DEPENDS ${man_page}.gz)

# The copyright file in the machine-readable Debian form, its license text
# taken from LICENSE.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
file(READ ${PROJECT_SOURCE_DIR}/LICENSE license)
string(FIND "${license}" "Permission" start)
string(SUBSTRING "${license}" ${start} -1 license)
string(STRIP "${license}" license)
string(REPLACE "\n\n" "\n.\n" license "${license}")
string(REPLACE "\n" "\n " license "${license}")
set(copyright ${PROJECT_BINARY_DIR}/copyright)
file(CONFIGURE OUTPUT ${copyright} CONTENT [[
Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: kaldo
Upstream-Contact: the kaldo authors <kaldo@example.org>

Files: *
Copyright: 2026 the kaldo authors
License: Expat
 ${license}
]])

install(TARGETS kaldo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${man_page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES README.md CHANGELOG.md docs/platform-notes.md ${copyright} DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY samples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/samples)
install(FILES completion/kaldo.bash DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME kaldo)

set(CPACK_GENERATOR DEB TGZ)
set(CPACK_PACKAGE_VENDOR "the kaldo authors")
set(CPACK_PACKAGE_CONTACT "the kaldo authors <kaldo@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "convert Cyrillic text files between 8-bit character codes")
set(CPACK_PACKAGE_DESCRIPTION
  "kaldo converts plain text files of Bulgarian and Russian text from one 8-bit
character code to another, line by line and exact to the byte. It knows eight
codes by number, a code defined in a 76-byte table file and, as a destination,
a Latin phonetic spelling. It takes its settings from a comma-separated
command line or asks for them on a full-screen console.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
