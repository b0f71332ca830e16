# make package: the Debian binary package, built by CPack from the install
# rules of a build configured for /usr (the package preset), so that it holds
# exactly what make install installs, plus the files Debian asks of every
# package (copyright, changelog). Depends comes from dpkg-shlibdeps over the
# program, with ca-certificates.
# The Maintainer field: the builder's name and address, from DEBFULLNAME and
# DEBEMAIL as Debian's own tools take them (DEBEMAIL alone may hold both, as
# "Name <address>"); without them, a local build, and lintian is told why
# its address is on localhost. The changelog's entry is signed the same way.
set(QUIRE_PACKAGE_MAINTAINER "" CACHE STRING
    "The package's Maintainer field (default: from DEBFULLNAME and DEBEMAIL)")
set(maintainer "${QUIRE_PACKAGE_MAINTAINER}")
set(local_build_overrides "")
if(NOT maintainer AND "$ENV{DEBEMAIL}" MATCHES "<")
  set(maintainer "$ENV{DEBEMAIL}")
elseif(NOT maintainer AND NOT "$ENV{DEBEMAIL}" STREQUAL "" AND NOT "$ENV{DEBFULLNAME}" STREQUAL "")
  set(maintainer "$ENV{DEBFULLNAME} <$ENV{DEBEMAIL}>")
elseif(NOT maintainer)
  set(maintainer "Local build of the quire authors <quire@localhost>")
  set(local_build_overrides
      "# Built without DEBFULLNAME and DEBEMAIL: a local build, which has no\n"
      "# maintainer to write to.\n"
      "quire: bogus-mail-host Maintainer quire@localhost\n"
      "quire: bogus-mail-host-in-debian-changelog quire@localhost *\n")
  string(JOIN "" local_build_overrides ${local_build_overrides})
endif()

set(debian_dir ${CMAKE_CURRENT_LIST_DIR}/debian)
set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc/quire)

# TEXT as the body of a DEP-5 field: every line indented by one blank, an
# empty one as " .", no other blank at a line's start or end.
function(quire_dep5_text out text)
  string(STRIP "${text}" text)
  string(REGEX REPLACE "[ \t]*\n[ \t]*" "\n" text "${text}")
  string(REGEX REPLACE "\n\n\n+" "\n\n" text "${text}")
  string(REPLACE "\n" "\n " text " ${text}")
  string(REGEX REPLACE "\n \n" "\n .\n" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# The copyright file, its licence texts taken from what the package is built
# from: quire's own, LICENSE; that of the Unicode Character Database, which
# the character tables are generated from, as Debian's unicode-data gives
# it; and with the static libcurl in the program, curl's, from the Debian
# source it was built from (tools/build-curl keeps its COPYING). lintian is
# told why the program embeds libcurl.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" _ "${licence}")
set(QUIRE_COPYRIGHT "${CMAKE_MATCH_1}")
string(FIND "${licence}" "Permission is hereby granted" at)
string(SUBSTRING "${licence}" ${at} -1 licence)
quire_dep5_text(licence "${licence}")
set(licences "License: MIT\n${licence}\n")

set(unicode_readme ${QUIRE_UNICODE_DATA_DIR}/ReadMe.txt)
set(unicode_copyright ${QUIRE_UNICODE_DATA_DIR}/../doc/unicode-data/copyright)
foreach(file ${unicode_readme} ${unicode_copyright})
  if(NOT EXISTS ${file})
    message(FATAL_ERROR
            "${file} is missing: the package's copyright file needs it (Debian's unicode-data)")
  endif()
endforeach()
file(READ ${unicode_readme} readme)
string(REGEX MATCH "Version ([0-9.]+) of the Unicode Standard" _ "${readme}")
set(UNICODE_VERSION "${CMAKE_MATCH_1}")
string(REGEX MATCH "# (© [0-9-]+ Unicode[^\n]*)" _ "${readme}")
set(UNICODE_COPYRIGHT "${CMAKE_MATCH_1}")
file(READ ${unicode_copyright} unicode_licence)
string(FIND "${unicode_licence}" "COPYRIGHT AND PERMISSION NOTICE" at)
if(at LESS 0 OR NOT UNICODE_VERSION OR NOT UNICODE_COPYRIGHT)
  message(FATAL_ERROR "no version, copyright or permission notice found in "
                      "${unicode_readme} and ${unicode_copyright}")
endif()
string(SUBSTRING "${unicode_licence}" ${at} -1 unicode_licence)
quire_dep5_text(unicode_licence "${unicode_licence}")
string(APPEND licences "\nLicense: Unicode-data\n${unicode_licence}\n")

file(READ ${debian_dir}/copyright.in copyright)
string(CONFIGURE "${copyright}" copyright @ONLY)
set(overrides "${local_build_overrides}")
if(QUIRE_CURL_STATIC)
  file(READ ${QUIRE_CURL_ROOT}/SOURCE-VERSION curl_source)
  string(REGEX REPLACE "^curl ([^\n]*)\n?$" "\\1" CURL_SOURCE_VERSION "${curl_source}")
  if(NOT EXISTS ${QUIRE_CURL_ROOT}/COPYING)
    message(FATAL_ERROR
            "${QUIRE_CURL_ROOT} has no COPYING, curl's licence: run tools/build-curl again")
  endif()
  file(READ ${QUIRE_CURL_ROOT}/COPYING curl_licence)
  # "Copyright (c) 1996 - 2023, Daniel Stenberg, ..." up to the empty line.
  string(REGEX MATCH "Copyright \\(c\\) ([^\n]+(\n[^\n]+)*)" _ "${curl_licence}")
  string(REPLACE "\n" " " CURL_COPYRIGHT "${CMAKE_MATCH_1}")
  quire_dep5_text(curl_licence "${curl_licence}")
  string(APPEND licences "\nLicense: curl\n${curl_licence}\n")
  file(READ ${debian_dir}/copyright-curl.in curl_stanza)
  string(CONFIGURE "${curl_stanza}" curl_stanza @ONLY)
  string(APPEND copyright "\n${curl_stanza}")
  file(READ ${debian_dir}/lintian-overrides curl_overrides)
  string(APPEND overrides "${curl_overrides}")
endif()
file(WRITE ${CMAKE_BINARY_DIR}/copyright "${copyright}\n${licences}")
install(FILES ${CMAKE_BINARY_DIR}/copyright DESTINATION ${doc_dir})
if(overrides)
  file(WRITE ${CMAKE_BINARY_DIR}/lintian-overrides "${overrides}")
  install(FILES ${CMAKE_BINARY_DIR}/lintian-overrides
          DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME quire)
endif()
# Debian keeps changelogs compressed, reproducibly (no name, no time stamp);
# a package made by the project itself (native) names it changelog.gz.
set(QUIRE_MAINTAINER "${maintainer}")
configure_file(${debian_dir}/changelog.in ${CMAKE_BINARY_DIR}/changelog @ONLY)
set(changelog_gz ${CMAKE_BINARY_DIR}/changelog.gz)
add_custom_command(
  OUTPUT ${changelog_gz}
  COMMAND gzip -9nc ${CMAKE_BINARY_DIR}/changelog > ${changelog_gz}
  DEPENDS ${CMAKE_BINARY_DIR}/changelog
  VERBATIM)
add_custom_target(debian_changelog ALL DEPENDS ${changelog_gz})
install(FILES ${changelog_gz} DESTINATION ${doc_dir})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quire)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "command-line reader for Hacker News")
# The extended description, which CPack puts after the summary line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "quire reads Hacker News through the service's public JSON API: it lists the
top, new or best stories, fetched concurrently, and shows one item with its
text as plain text and its first replies. Both commands print text for
people or indented JSON for scripts. It honours HTTPS_PROXY and NO_PROXY and
the trust store named by SSL_CERT_FILE, and comes with shell completion for
bash, zsh and fish.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${maintainer})
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Beside the libraries dpkg-shlibdeps finds: the system's roots, without
# which every fetch fails on the certificate.
set(CPACK_DEBIAN_PACKAGE_DEPENDS ca-certificates)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
# Manual pages go into the package gzipped, as Debian has them.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/compress-manpages.cmake)
include(CPack)

# The package installed into a clean Debian root and used there (make
# package-test; it skips where it cannot run).
enable_testing()
add_test(NAME deb_install
         COMMAND /usr/bin/python3 ${PROJECT_SOURCE_DIR}/tests/package/deb_install_test.py
                 ${CMAKE_BINARY_DIR})
set_tests_properties(deb_install PROPERTIES LABELS package TIMEOUT 1800 SKIP_RETURN_CODE 77)
quire_python_path()
