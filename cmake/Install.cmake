# What `cmake --install` and the Debian package put on a system: the program, its manual
# page, gzipped as Debian keeps manual pages, its bash completion where bash-completion
# loads it on first use, and the copyright and changelog Debian asks of every package.
include(GNUInstallDirs)

install(TARGETS qts-decoder RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

find_program(QTS_GZIP gzip REQUIRED)
set(QTS_MAN_PAGE ${PROJECT_SOURCE_DIR}/docs/qts-decoder.1)
set(QTS_MAN_DIR ${PROJECT_BINARY_DIR}/man)
# -n keeps the name and time out of the archive, so the same page gives the same bytes.
add_custom_command(OUTPUT ${QTS_MAN_DIR}/qts-decoder.1.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${QTS_MAN_DIR}
  COMMAND ${CMAKE_COMMAND} -E copy ${QTS_MAN_PAGE} ${QTS_MAN_DIR}/qts-decoder.1
  COMMAND ${QTS_GZIP} -9 -n -f ${QTS_MAN_DIR}/qts-decoder.1
  DEPENDS ${QTS_MAN_PAGE}
  VERBATIM)
add_custom_target(qts-decoder-manpage ALL DEPENDS ${QTS_MAN_DIR}/qts-decoder.1.gz)

install(FILES ${QTS_MAN_DIR}/qts-decoder.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(QTS_CHANGELOG ${PROJECT_SOURCE_DIR}/cmake/debian/changelog)
set(QTS_DOC_DIR ${PROJECT_BINARY_DIR}/doc)
add_custom_command(OUTPUT ${QTS_DOC_DIR}/changelog.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${QTS_DOC_DIR}
  COMMAND ${CMAKE_COMMAND} -E copy ${QTS_CHANGELOG} ${QTS_DOC_DIR}/changelog
  COMMAND ${QTS_GZIP} -9 -n -f ${QTS_DOC_DIR}/changelog
  DEPENDS ${QTS_CHANGELOG}
  VERBATIM)
add_custom_target(qts-decoder-changelog ALL DEPENDS ${QTS_DOC_DIR}/changelog.gz)
install(FILES ${QTS_DOC_DIR}/changelog.gz ${PROJECT_SOURCE_DIR}/cmake/debian/copyright
  DESTINATION ${CMAKE_INSTALL_DOCDIR})

install(FILES ${PROJECT_SOURCE_DIR}/completion/qts-decoder.bash
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME qts-decoder)
