# make package: the Debian binary package, built by CPack from the install
# rules of a build configured for /usr (the package preset), so that it holds
# exactly what make install installs, plus the files Debian asks of every
# package (copyright, changelog). Depends comes from dpkg-shlibdeps over the
# program.
set(QUIRE_PACKAGE_MAINTAINER
    "quire maintainers <maintainers@users.noreply.c-seed-4c36ad86.example>"
    CACHE STRING "The package's Maintainer field")
set(QUIRE_HOMEPAGE "https://c-seed-4c36ad86.example/quire" CACHE STRING
    "The package's Homepage field")

set(debian_dir ${CMAKE_CURRENT_LIST_DIR}/debian)
set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc/quire)
# With the static libcurl in the program, its licence and the Debian source
# it came from join the copyright file, and lintian is told why the program
# embeds it.
if(QUIRE_CURL_STATIC)
  file(READ ${QUIRE_CURL_ROOT}/SOURCE-VERSION curl_source)
  string(REGEX REPLACE "^curl ([^\n]*)\n?$" "\\1" CURL_SOURCE_VERSION "${curl_source}")
  file(READ ${debian_dir}/copyright copyright_text)
  file(READ ${debian_dir}/copyright-curl.in curl_stanza)
  string(CONFIGURE "${curl_stanza}" curl_stanza @ONLY)
  file(WRITE ${CMAKE_BINARY_DIR}/copyright "${copyright_text}\n${curl_stanza}")
  install(FILES ${CMAKE_BINARY_DIR}/copyright DESTINATION ${doc_dir})
  install(FILES ${debian_dir}/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
          RENAME quire)
else()
  install(FILES ${debian_dir}/copyright DESTINATION ${doc_dir})
endif()
# Debian keeps changelogs compressed, reproducibly (no name, no time stamp);
# a package made by the project itself (native) names it changelog.gz.
set(changelog_gz ${CMAKE_BINARY_DIR}/changelog.gz)
add_custom_command(
  OUTPUT ${changelog_gz}
  COMMAND gzip -9nc ${debian_dir}/changelog > ${changelog_gz}
  DEPENDS ${debian_dir}/changelog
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
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${QUIRE_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${QUIRE_HOMEPAGE})
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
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
