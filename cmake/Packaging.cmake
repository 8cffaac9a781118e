# The Debian package, made by `./package` (cpack with the DEB generator) from what the install
# rules put under /usr. Its run-time dependencies are found by dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qts-decoder)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "QTS-Decoder developers")
set(QTS_MAINTAINER "QTS-Decoder developers <developers@qts-decoder.invalid>")
set(CPACK_PACKAGE_CONTACT ${QTS_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "convert, detect and repair text in Cyrillic code pages")
set(CPACK_PACKAGE_DESCRIPTION
  "QTS-Decoder converts text between the Cyrillic code pages CP866 (Dos),
Windows-1251 (Win), KOI8-R (Koi-8), KOI8-U, KOI8-RU, ISO-8859-5, MacCyrillic,
CP1125 and CP855, UTF-8 and UTF-16, tells which of them a file of Russian,
Ukrainian, Belarusian, Bulgarian, Serbian or Macedonian text is in, and
repairs text that was read in the wrong code page and saved.

Given options, it is a filter in the manner of iconv: -f and -t name the code
pages (-f auto detects the source), input is converted to standard output, to
a file or in place, --detect names the code page of each file, and --repair
finds and undoes the wrong readings a text went through (UTF-8 read as
Windows-1251, say). Bash completes its options and the names of its code
pages.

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
