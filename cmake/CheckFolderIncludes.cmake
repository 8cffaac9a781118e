# cmake -P: fails when the files of TARGET include a folder of src/ other than OWN and those
# of LINKS, reach a header by a path that leaves its folder, or when a folder of LINKS is never
# included. Writes STAMP when the two agree.
cmake_minimum_required(VERSION 3.25)
set(included "")
foreach(file ${FILES})
  file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line ${lines})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" path "${line}")
    if(path MATCHES "\\.\\.")
      message(FATAL_ERROR "${file}: #include \"${path}\" leaves its folder; "
                          "name the folder instead")
    endif()
    if(path MATCHES "^([A-Za-z0-9_]+)/")
      set(folder ${CMAKE_MATCH_1})
      if(NOT folder STREQUAL OWN AND NOT folder IN_LIST LINKS)
        message(FATAL_ERROR "${file}: #include \"${path}\" reaches ${folder}/, "
                            "which ${TARGET} does not link")
      endif()
      list(APPEND included ${folder})
    endif()
  endforeach()
endforeach()
foreach(link ${LINKS})
  if(NOT link IN_LIST included)
    message(FATAL_ERROR "${TARGET} links ${link}/ but none of its files includes it")
  endif()
endforeach()
file(TOUCH ${STAMP})
