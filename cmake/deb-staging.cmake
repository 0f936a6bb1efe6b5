# Run by CPack on the staged files of the Debian package, before they are
# packed:
# - takes out of the programs the sections a stripped binary still carries
#   and nothing needs (.comment, .note);
# - compresses the manual pages as Debian wants them (gzip -9n);
# - writes /usr/share/doc/qwkassign/copyright in Debian's machine-readable
#   format, from LICENSE, and the package's changelog.Debian.gz. The
#   changelog's date is SOURCE_DATE_EPOCH's when that is set (scripts/package
#   sets it to the time of the last commit), otherwise the time of packaging.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()

# The DEB generator installs under /usr unless told otherwise.
if(NOT CPACK_PACKAGING_INSTALL_PREFIX)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
endif()
set(root "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
set(docdir "${root}/${CPACK_QWK_DOC_DIR}")

function(gzip_in_place file)
  execute_process(COMMAND gzip -9nf "${file}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip failed on ${file}")
  endif()
endfunction()

file(GLOB programs "${root}/bin/*")
foreach(program IN LISTS programs)
  execute_process(COMMAND "${CPACK_QWK_STRIP}" --remove-section=.comment --remove-section=.note
                          "${program}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "strip failed on ${program}")
  endif()
endforeach()

file(GLOB_RECURSE pages "${root}/${CPACK_QWK_MAN_DIR}/*.[1-9]")
if(NOT pages)
  message(FATAL_ERROR "no manual page staged under ${root}/${CPACK_QWK_MAN_DIR}")
endif()
foreach(page IN LISTS pages)
  gzip_in_place("${page}")
endforeach()

# LICENSE: "MIT License", a blank line, the copyright line, a blank line,
# then the text of the licence, which the copyright file holds indented by
# one blank, with "." for each empty line.
file(READ "${CPACK_QWK_SOURCE_DIR}/LICENSE" license)
if(NOT license MATCHES "^MIT License\n\nCopyright \\(c\\) ([^\n]+)\n\n(.+[^\n])\n*$")
  message(FATAL_ERROR "LICENSE is not laid out as this script expects")
endif()
set(holder "${CMAKE_MATCH_1}")
string(REPLACE "\n\n" "\n.\n" text "${CMAKE_MATCH_2}")
string(REPLACE "\n" "\n " text " ${text}\n")
file(WRITE "${docdir}/copyright"
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: ${CPACK_PACKAGE_NAME}

Files: *
Copyright: ${holder}
License: Expat

License: Expat
${text}")

string(TIMESTAMP date "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(version "${CPACK_PACKAGE_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}")
file(WRITE "${docdir}/changelog.Debian"
"${CPACK_PACKAGE_NAME} (${version}) unstable; urgency=medium

  * Package of qwkassign ${CPACK_PACKAGE_VERSION}, made with CPack.

 -- ${CPACK_DEBIAN_PACKAGE_MAINTAINER}  ${date}
")
gzip_in_place("${docdir}/changelog.Debian")
