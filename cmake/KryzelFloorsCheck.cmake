# cmake -DKRYZEL_FLOORS_DATA=file -P KryzelFloorsCheck.cmake
# The include check of the floors, run as a build step. Every include of every file of
# a floor library is found as the compiler finds it (a quoted name beside the including
# file first, then any name on the include path, whose folders mirror the source tree),
# and the file found must belong to the same library, or to one it links on its own
# floor or below.
# The data file (written by kryzel_build_floors) lists each library's floor, files and
# the floor libraries it links, directly or through others.
cmake_minimum_required(VERSION 3.25)
include(${KRYZEL_FLOORS_DATA})

foreach(lib ${KF_LIBRARIES})
  foreach(file ${KF_FILES_${lib}})
    if(NOT DEFINED owner_${file})
      set(owner_${file} ${lib})
    endif()
  endforeach()
endforeach()

set(problems 0)
foreach(lib ${KF_LIBRARIES})
  set(where "floor ${KF_FLOOR_${lib}}, ${lib}")
  foreach(file ${KF_FILES_${lib}})
    file(STRINGS ${KF_SOURCE_DIR}/${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
    cmake_path(GET file PARENT_PATH folder)
    foreach(line ${lines})
      string(REGEX REPLACE "^[^\"<]*[\"<]([^\">]*)[\">].*" "\\1" name "${line}")
      set(candidates "${name}")
      if(IS_ABSOLUTE "${name}")
        cmake_path(RELATIVE_PATH name BASE_DIRECTORY ${KF_SOURCE_DIR} OUTPUT_VARIABLE candidates)
      else()
        set(candidates "")
        if(folder AND line MATCHES "include[ \t]*\"")
          list(APPEND candidates "${folder}/${name}")
        endif()
        # Folders of the source tree on the library's include path, then the floors'
        # folders, which mirror the source tree.
        foreach(dir ${KF_INCLUDES_${lib}})
          list(APPEND candidates "${dir}/${name}")
        endforeach()
        list(APPEND candidates "${name}")
      endif()
      set(found "")
      foreach(candidate ${candidates})
        cmake_path(NORMAL_PATH candidate)
        if(NOT candidate MATCHES "^\\.\\./" AND EXISTS ${KF_SOURCE_DIR}/${candidate}
           AND NOT IS_DIRECTORY ${KF_SOURCE_DIR}/${candidate})
          set(found ${candidate})
          break()
        endif()
      endforeach()
      if(NOT found)
        # Not in the source tree: a system or library header.
        continue()
      endif()
      set(owner "${owner_${found}}")
      if(owner STREQUAL lib)
        continue()
      endif()
      if(NOT owner)
        message("${file} (${where}) includes ${found}, which no floor library of this build lists: an include may reach only the files of the floors")
      elseif(KF_LEVEL_${owner} GREATER KF_LEVEL_${lib})
        message("${file} (${where}) includes ${found} (floor ${KF_FLOOR_${owner}}, ${owner}): an include may not run up")
      elseif(NOT owner IN_LIST KF_SEES_${lib})
        message("${file} (${where}) includes ${found} (floor ${KF_FLOOR_${owner}}, ${owner}), which ${lib} does not link: an include may reach only a library it links")
      else()
        continue()
      endif()
      math(EXPR problems "${problems} + 1")
    endforeach()
  endforeach()
endforeach()

if(problems GREATER 0)
  message(FATAL_ERROR "${problems} include(s) break the floors")
endif()
