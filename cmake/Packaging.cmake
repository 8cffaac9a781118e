# The Debian package, made by `./package` (cpack with the DEB generator) from what the install
# rules put under /usr. Its run-time dependencies are found by dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qts-decoder)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "QTS-Decoder developers")
set(QTS_MAINTAINER "QTS-Decoder developers <developers@qts-decoder.invalid>")
set(CPACK_PACKAGE_CONTACT ${QTS_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "convert text between Cyrillic code pages and UTF-8, and detect them")
set(CPACK_PACKAGE_DESCRIPTION
  "QTS-Decoder converts text between the Cyrillic code pages CP866 (Dos),
Windows-1251 (Win) and KOI8-R (Koi-8) and UTF-8, and tells which of them a
file is in.

Given options, it is a filter in the manner of iconv: -f and -t name the code
pages (-f auto detects the source), input is converted to standard output, to
a file or in place, and --detect names the code page of each file. Bash
completes its options and the names of its code pages.

Started without arguments, it is the interactive full-screen program of the
DOS utility it descends from: it asks for the source and the target file,
offers four directions on F1 to F4 and shows the progress in a bar.")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${QTS_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

include(CPack)
