# Install rules and the DEB and TGZ packages made by cpack.
include(GNUInstallDirs)
# The program's files; the Debian package's own are the component "debian".
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME program)

# Who makes the package and where the project lives: the package's
# Maintainer and Homepage fields, the man page and the copyright file take
# them from here. A packager sets them with -D.
set(KALDO_AUTHORS "the kaldo authors" CACHE STRING "The authors' name, in the man page and the copyright file")
set(KALDO_MAINTAINER "${KALDO_AUTHORS} <kaldo@example.org>" CACHE STRING "The package's maintainer, name <address>")
set(KALDO_HOMEPAGE "https://example.org/kaldo" CACHE STRING "The project's home page")

# Compressed documents are made with gzip -n -9 (cmake/gzip.cmake), so that
# two builds of one commit give the same package.
find_program(GZIP gzip REQUIRED)
set(gzipped)
function(kaldo_gzip source output)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DGZIP=${GZIP} -DSOURCE=${source} -DOUTPUT=${output}
            -P ${PROJECT_SOURCE_DIR}/cmake/gzip.cmake
    DEPENDS ${source} ${PROJECT_SOURCE_DIR}/cmake/gzip.cmake
    VERBATIM)
  set(gzipped ${gzipped} ${output} PARENT_SCOPE)
endfunction()

# The man page carries the project version in its .TH line and the authors'
# name.
set(man_page ${PROJECT_BINARY_DIR}/kaldo.1)
add_custom_command(OUTPUT ${man_page}
  COMMAND ${CMAKE_COMMAND} -DSOURCE=${PROJECT_SOURCE_DIR}/docs/kaldo.1 -DOUTPUT=${man_page}
          -DVERSION=${PROJECT_VERSION} -DAUTHORS=${KALDO_AUTHORS} -P ${PROJECT_SOURCE_DIR}/cmake/man_page.cmake
  DEPENDS ${PROJECT_SOURCE_DIR}/docs/kaldo.1 ${PROJECT_SOURCE_DIR}/cmake/man_page.cmake
  COMMENT "Generating the man page for kaldo ${PROJECT_VERSION}"
  VERBATIM)
kaldo_gzip(${man_page} ${man_page}.gz)

# The documents, compressed as Debian has them (policy wants it above 4 KB;
# all of these are, or are near it): the upstream changelog under its Debian
# name, and the package's own changelog, one entry dated from
# SOURCE_DATE_EPOCH where that is set.
set(doc_dir ${PROJECT_BINARY_DIR}/doc)
kaldo_gzip(${PROJECT_SOURCE_DIR}/README.md ${doc_dir}/README.md.gz)
kaldo_gzip(${PROJECT_SOURCE_DIR}/docs/platform-notes.md ${doc_dir}/platform-notes.md.gz)
kaldo_gzip(${PROJECT_SOURCE_DIR}/CHANGELOG.md ${doc_dir}/changelog.gz)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
string(TIMESTAMP package_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(CONFIGURE OUTPUT ${doc_dir}/changelog.Debian CONTENT [[
kaldo (${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}) unstable; urgency=medium

  * Package of the release ${PROJECT_VERSION}; see changelog.gz for what it brings.

 -- ${KALDO_MAINTAINER}  ${package_date}
]])
kaldo_gzip(${doc_dir}/changelog.Debian ${doc_dir}/changelog.Debian.gz)
add_custom_target(documents ALL DEPENDS ${gzipped})

# The copyright file in the machine-readable Debian form, its license text
# taken from LICENSE.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
file(READ ${PROJECT_SOURCE_DIR}/LICENSE license)
string(FIND "${license}" "Permission" start)
string(SUBSTRING "${license}" ${start} -1 license)
string(STRIP "${license}" license)
string(REPLACE "\n\n" "\n.\n" license "${license}")
string(REPLACE "\n" "\n " license "${license}")
set(copyright ${doc_dir}/copyright)
file(CONFIGURE OUTPUT ${copyright} CONTENT [[
Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: kaldo
Upstream-Contact: ${KALDO_MAINTAINER}
Source: ${KALDO_HOMEPAGE}

Files: *
Copyright: 2026 ${KALDO_AUTHORS}
License: Expat
 ${license}
]])

install(TARGETS kaldo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# A stripped program (cpack, cmake --install --strip) also loses its
# .comment section, the versions of the compilers that made it.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
                            \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/kaldo\"
                    COMMAND_ERROR_IS_FATAL ANY)
  endif()")
install(FILES ${man_page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${doc_dir}/README.md.gz ${doc_dir}/platform-notes.md.gz ${doc_dir}/changelog.gz ${copyright}
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY samples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
install(FILES completion/kaldo.bash DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME kaldo)
# The files of the Debian package alone, which cmake --install leaves out:
# its own changelog and its lintian override.
install(FILES ${doc_dir}/changelog.Debian.gz DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT debian EXCLUDE_FROM_ALL)
install(FILES cmake/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME kaldo
        COMPONENT debian EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR DEB TGZ)
set(CPACK_PACKAGE_VENDOR "${KALDO_AUTHORS}")
set(CPACK_PACKAGE_CONTACT "${KALDO_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KALDO_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${KALDO_HOMEPAGE}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "convert Cyrillic text files between character codes")
# What the program does, as the README lists it.
set(CPACK_PACKAGE_DESCRIPTION
  "kaldo converts plain text files of Bulgarian and Russian text between
character codes, line by line and exact to the byte: the eight 8-bit codes of
the old system, CP1251 (1251), UTF-8 (1208) and UTF-16 (1200), a code
defined in a 76-byte table file and, as a destination only, a Latin phonetic
spelling written in CP437 bytes (437). What a destination lacks becomes its
plain form or '?', counted on standard error (--strict: a failure).

It keeps the line ends it finds (LF text is told from its first block),
reads Linux text with LF line ends (--lf) or turns it into CR LF text for
the old systems (--crlf), refuses binary data after the end-of-file byte,
works as a filter with '-' for standard input and output, tells the code of
a file (--guess, unsure where it cannot tell, --codes to limit it) and
converts from the code it tells (source code '?'). It takes its settings
from a comma-separated command line or asks for them on a full-screen
console that works on any terminal (TERM=dumb included) and draws in the
locale's character set; -q and one line on standard error for every failure
serve scripts.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The Debian package holds the program's files and the Debian files, as one
# package; the TGZ the program's files alone.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_COMPONENTS_ALL program debian)
include(CPack)
