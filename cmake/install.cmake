# What `cmake --install` puts in place beside the program (the program
# itself is installed by src/driver/CMakeLists.txt):
#   share/bash-completion/completions/qwkassign   the options, for bash
#   share/man/man1/qwkassign.1                    the manual page
#   share/doc/qwkassign/                          README.md, LICENSE, and the
#                                                 picture, log and documents
#                                                 its links lead to
# The Debian package installs the manual and the documents itself, from the
# lists in debian/, so it configures with QWK_INSTALL_DOCS=OFF.
include(GNUInstallDirs)
option(QWK_INSTALL_DOCS "Install the manual page and the documents" ON)

install(FILES ${PROJECT_SOURCE_DIR}/completion/qwkassign.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME qwkassign)
if(QWK_INSTALL_DOCS)
  install(FILES ${PROJECT_SOURCE_DIR}/docs/qwkassign.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
          DESTINATION ${CMAKE_INSTALL_DOCDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/docs/screen.svg ${PROJECT_SOURCE_DIR}/docs/screen.log
                ${PROJECT_SOURCE_DIR}/docs/departures.md
                ${PROJECT_SOURCE_DIR}/docs/developing.md
                ${PROJECT_SOURCE_DIR}/docs/failures.md
                ${PROJECT_SOURCE_DIR}/docs/guarantees.md
                ${PROJECT_SOURCE_DIR}/docs/performance.md
                ${PROJECT_SOURCE_DIR}/docs/testing.md
                ${PROJECT_SOURCE_DIR}/docs/windows.md
          DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
endif()
