# The Debian package, made by `./package` (cpack with the DEB generator) from what the install
# rules put under /usr. Its run-time dependencies are found by dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qts-decoder)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "QTS-Decoder developers")
set(CPACK_PACKAGE_CONTACT "QTS-Decoder developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "convert Russian text files between CP866, Windows-1251 and KOI8-R")
set(CPACK_PACKAGE_DESCRIPTION
  "QTS-Decoder converts a text file between the Cyrillic code pages CP866 (Dos),
Windows-1251 (Win) and KOI8-R (Koi-8). It is the Linux edition of a DOS
utility and keeps its look and its dialogue: it asks for the source and the
target file in the terminal, offers the four directions on F1 to F4 and shows
the progress in a bar. Only the 66 letters of the Russian alphabet change;
every other byte is copied as it is.")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PACKAGE_MAINTAINER "QTS-Decoder developers")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

include(CPack)
