# Packages, made with CPack from a configured build directory (scripts/package
# makes all three release files):
#   cpack --config BUILD/CPackConfig.cmake          the Debian package (Linux)
#   cpack --config BUILD/CPackSourceConfig.cmake    qwkassign-VERSION.tar.gz
# The Debian package's dependencies are computed from the binary by
# dpkg-shlibdeps (Debian's dpkg-dev); its manual page is compressed and its
# copyright file and changelog are written while it is staged, by
# cmake/deb-staging.cmake.

include(GNUInstallDirs)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_PACKAGE_NAME qwkassign)
set(CPACK_PACKAGE_VENDOR "the qwkassign developers")
set(CPACK_PACKAGE_CONTACT "qwkassign developers <noreply@qwkassign.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "QWK conference numbers for a bulletin-board host's message databases")
set(CPACK_PACKAGE_DESCRIPTION
    "qwkassign is run in the home directory of a bulletin-board host. It reads
the database groups of dbgroup.cfg and the message databases of database.cfg
and writes each member database's QWK conference number back into
database.cfg, record by record and in place, keeping every other byte. By
default the numbers in use are kept and the databases without one are
numbered; with /N every member database is renumbered from 1.
.
The host's files are opened shared and nothing is locked, so the board may
keep running. The program draws an 80x25 colour text screen while it works,
or writes a plain log when its output is redirected.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

if(NOT WIN32)
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # qwkassign_VERSION-RELEASE_ARCH.deb
  # A package revision of its own after the version (VERSION-1), as for
  # software packaged apart from its sources: its changelog is then
  # changelog.Debian.gz (a native package's would be changelog.gz).
  set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/deb-staging.cmake)
  # Read by cmake/deb-staging.cmake.
  set(CPACK_QWK_SOURCE_DIR ${PROJECT_SOURCE_DIR})
  set(CPACK_QWK_DOC_DIR ${CMAKE_INSTALL_DOCDIR})
  set(CPACK_QWK_MAN_DIR ${CMAKE_INSTALL_MANDIR})
  set(CPACK_QWK_STRIP ${CMAKE_STRIP})
endif()

set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_PACKAGE_FILE_NAME qwkassign-${PROJECT_VERSION})
# Regular expressions on absolute paths, anchored at the source tree: the
# build trees, git's data (a directory, or a file in a worktree), and
# editors' and Python's leftovers anywhere. Special characters are put in
# brackets rather than escaped: CPack writes these into its configuration
# file, where a backslash would be read as an escape once more.
string(REGEX REPLACE "([.+*?()|$])" "[\\1]" qwk_source_regex "${PROJECT_SOURCE_DIR}")
set(CPACK_SOURCE_IGNORE_FILES
    "^${qwk_source_regex}/build/" "^${qwk_source_regex}/build-[^/]*/" "^${qwk_source_regex}/[.]git(/|$)"
    "/__pycache__/" "~$" "[.]sw[op]$" "/[.]#")

include(CPack)
