# Each folder of src/ is a static library of its own, qts_<folder>, that links exactly the
# folders it includes. A folder's headers are seen only through an include directory of its
# own, build/folders/<folder>/, which holds one entry: <folder>, a link to src/<folder>. So a
# folder reaches the headers of the folders it links and of what their headers include, and
# nothing else: an `#include "x/..."` of a folder x no link leads to does not compile.
# Before a folder's sources compile, cmake/CheckFolderIncludes.cmake compares its includes
# with its declared links, both ways, so that a folder seen only through another one's
# headers must be declared too, and a link nothing uses is refused.
#
# Files join their folder's library by the glob; *Avx2.cpp files are compiled for AVX2, and
# *Avx512.cpp ones for AVX-512 with the byte instructions (VBMI, VBMI2) and BMI2; both are
# chosen at run time. Their code throws nothing, and without exceptions the compiler emits
# no shared helper of its own for them (clang's __clang_call_terminate), so nothing compiled
# for the extension but their entry points is seen by the linker
# (scripts/check-vector-linkage).
set(QTS_FOLDER_INCLUDES ${PROJECT_BINARY_DIR}/folders)

function(qts_folder_sources folder out)
  file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${folder}/*.cpp)
  file(GLOB avx2 CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${folder}/*Avx2.cpp)
  if(avx2)
    set_source_files_properties(${avx2} PROPERTIES COMPILE_OPTIONS "-mavx2;-fno-exceptions")
  endif()
  file(GLOB avx512 CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${folder}/*Avx512.cpp)
  if(avx512)
    set_source_files_properties(${avx512} PROPERTIES COMPILE_OPTIONS
      "-mavx512f;-mavx512bw;-mavx512vbmi;-mavx512vbmi2;-mbmi2;-mpopcnt;-fno-exceptions")
  endif()
  set(${out} ${sources} PARENT_SCOPE)
endfunction()

# The build-time check of one target's includes against its links (folder names); OWN is
# the target's own folder, empty for the program.
function(qts_check_includes target files own links)
  set(depends ${files})
  set(stamp ${PROJECT_BINARY_DIR}/folders/${target}.checked)
  # A list in a command's argument would be split into arguments of its own.
  string(REPLACE ";" "$<SEMICOLON>" files "${files}")
  string(REPLACE ";" "$<SEMICOLON>" links "${links}")
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DTARGET=${target} "-DFILES=${files}" "-DOWN=${own}"
            "-DLINKS=${links}"
            -DSTAMP=${stamp} -P ${PROJECT_SOURCE_DIR}/cmake/CheckFolderIncludes.cmake
    DEPENDS ${depends} ${PROJECT_SOURCE_DIR}/cmake/CheckFolderIncludes.cmake
    COMMENT "Checking the includes of ${target} against its links"
    VERBATIM)
  add_custom_target(${target}_includes DEPENDS ${stamp})
  add_dependencies(${target} ${target}_includes)
endfunction()

# qts_folder(NAME LINKS folder...): the library of src/NAME. A link is PUBLIC when a header
# of NAME includes that folder (its users compile that header too), else PRIVATE.
function(qts_folder name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "" "LINKS")
  qts_folder_sources(${name} sources)
  file(GLOB headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${name}/*.h)
  file(MAKE_DIRECTORY ${QTS_FOLDER_INCLUDES}/${name})
  file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${name} ${QTS_FOLDER_INCLUDES}/${name}/${name}
       SYMBOLIC)
  if(sources)
    add_library(qts_${name} STATIC ${sources} ${headers})
    set(scope PUBLIC)
  else()
    add_library(qts_${name} INTERFACE ${headers})
    set(scope INTERFACE)
  endif()
  target_include_directories(qts_${name} ${scope} ${QTS_FOLDER_INCLUDES}/${name})
  target_link_libraries(qts_${name} ${scope} Threads::Threads)
  set_property(GLOBAL APPEND PROPERTY QTS_FOLDER_LIBRARIES qts_${name})
  set(header_text "")
  foreach(header ${headers})
    file(READ ${header} text)
    string(APPEND header_text "${text}")
  endforeach()
  foreach(link ${ARG_LINKS})
    if(sources AND NOT header_text MATCHES "#include \"${link}/")
      target_link_libraries(qts_${name} PRIVATE qts_${link})
    else()
      target_link_libraries(qts_${name} ${scope} qts_${link})
    endif()
  endforeach()
  qts_check_includes(qts_${name} "${sources};${headers}" ${name} "${ARG_LINKS}")
endfunction()
