# Read by cpack when it runs (CPACK_PROJECT_CONFIG_FILE): the source tarball
# holds the repository's files, whatever else lies in the tree. In a git
# checkout those are the files git tracks; in a tree without git (an
# unpacked tarball, as a distribution builds from) every file but those of
# build folders, a build folder being one that holds a CMakeCache.txt,
# whatever its name (Debian builds in obj-<triplet>/), or one that
# .gitignore names. Decided here rather than at configure time, so that
# files and build folders made since then count too.
if(NOT CPACK_INSTALLED_DIRECTORIES OR NOT CPACK_VELMORA_SOURCE_DIR)
  return()  # the binary package
endif()
cmake_policy(VERSION 3.25)

set(source ${CPACK_VELMORA_SOURCE_DIR})
string(REGEX REPLACE "([][+.*()^$?|\\])" "\\\\\\1" source_regex "${source}")
set(ignored "^${source_regex}/\\.git(/|$)")

find_program(git_program git)
set(top "")
if(git_program)
  execute_process(COMMAND ${git_program} -C ${source} rev-parse --show-toplevel
    OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    set(top "")
  endif()
endif()

get_filename_component(real_source "${source}" REALPATH)
if(top AND top STREQUAL real_source)
  # Everything git does not track, ignored or not; a folder wholly
  # untracked comes as one line ending in "/".
  execute_process(COMMAND ${git_program} -C ${source} -c core.quotePath=false ls-files --others --directory
    OUTPUT_VARIABLE untracked RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "git ls-files failed in ${source}")
  endif()
  string(REPLACE ";" "\\;" untracked "${untracked}")
  string(REPLACE "\n" ";" untracked "${untracked}")
  foreach(path IN LISTS untracked)
    if(path STREQUAL "")
      continue()
    endif()
    string(REGEX REPLACE "([][+.*()^$?|\\])" "\\\\\\1" path_regex "${path}")
    if(path MATCHES "/$")
      list(APPEND ignored "^${source_regex}/${path_regex}")
    else()
      list(APPEND ignored "^${source_regex}/${path_regex}$")
    endif()
  endforeach()
else()
  # .gitignore's rules, and every other folder with a CMakeCache.txt.
  list(APPEND ignored "^${source_regex}/(.*/)?build[^/]*/" "\\.INI$")
  file(GLOB_RECURSE caches LIST_DIRECTORIES false "${source}/*/CMakeCache.txt")
  foreach(cache IN LISTS caches)
    get_filename_component(folder ${cache} DIRECTORY)
    string(REGEX REPLACE "([][+.*()^$?|\\])" "\\\\\\1" folder_regex "${folder}")
    list(APPEND ignored "^${folder_regex}/")
  endforeach()
endif()

set(CPACK_IGNORE_FILES ${ignored})
