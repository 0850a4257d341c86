# cmake -DFLOORS_CMAKE=file -DHOUSE=dir -DWORK=dir -DGENERATOR=name -DMAKE_PROGRAM=file
#       -DCXX=compiler -DREAL_DATA=file -P CheckFloorsBuild.cmake
# Builds the small house once per case with one line added, and checks that the build
# fails with the case's message, or builds when the case is allowed. Then runs the
# include check over the real tree, which must pass.
cmake_minimum_required(VERSION 3.25)

# name|file the line is added to|line (@SRC@: the copy's folder)|what the build says
# ("builds" when it must build; @BUILD@: the copy's build folder)
set(cases
  "the house as it is|||builds"
  "same-folder quoted include upward|core/Core.cpp|#include \"CoreWindow.h\"|core/Core.cpp (floor cores, core) includes core/CoreWindow.h (floor windows, window): an include may not run up"
  "relative include upward|engine/Engine.cpp|#include \"../core/CoreWindow.h\"|engine/Engine.cpp (floor engines, engine) includes core/CoreWindow.h (floor windows, window): an include may not run up"
  "header's folder-named include upward|base/Base.h|#include \"engine/Engine.h\"|base/Base.h (floor ground, base) includes engine/Engine.h (floor engines, engine): an include may not run up"
  "sideways include without a link|engine/Engine.cpp|#include \"other/Other.h\"|engine/Engine.cpp (floor engines, engine) includes other/Other.h (floor engines, other), which engine does not link"
  "relative sideways include without a link|engine/Engine.h|#include \"../other/Other.h\"|engine/Engine.h (floor engines, engine) includes other/Other.h (floor engines, other), which engine does not link"
  "sideways include in angle brackets|engine/Engine.cpp|#include <other/Other.h>|engine/Engine.cpp (floor engines, engine) includes other/Other.h (floor engines, other), which engine does not link"
  "include by absolute path upward|core/Core.cpp|#include \"@SRC@/core/CoreWindow.h\"|core/Core.cpp (floor cores, core) includes core/CoreWindow.h (floor windows, window): an include may not run up"
  "sideways include with a link|other/Other.cpp|#include \"../engine/Engine.h\"|builds"
  "downward include through links|core/CoreWindow.cpp|#include \"base/Base.h\"|builds"
  "include of a test's file|core/Core.h|#include \"tests/Helper.h\"|core/Core.h (floor cores, core) includes tests/Helper.h, which no floor library of this build lists"
  "upward link|CMakeLists.txt|target_link_libraries(engine PUBLIC core)|engine (floor engines) links core (floor cores): a link may not run up"
  "upward link through an interface library|CMakeLists.txt|add_library(bridge INTERFACE)\ntarget_link_libraries(bridge INTERFACE window)\ntarget_link_libraries(core PUBLIC bridge)|core (floor cores) links window (floor windows) through bridge: a link may not run up"
  "upward private link through an alias|CMakeLists.txt|add_library(house::window ALIAS window)\ntarget_link_libraries(base PRIVATE house::window)|base (floor ground) links window (floor windows): a link may not run up"
  "upward link in a generator expression|CMakeLists.txt|target_link_libraries(other PRIVATE $<$<CONFIG:Nowhere>:core>)|other (floor engines) links core (floor cores): a link may not run up"
  "upward link made in tests|tests/CMakeLists.txt|target_link_libraries(core PUBLIC window)|core (floor cores) links window (floor windows): a link may not run up"
  "upward link through a library of the tests|tests/CMakeLists.txt|add_library(helper STATIC Helper.cpp)\ntarget_link_libraries(helper PUBLIC window)\ntarget_link_libraries(base PRIVATE helper)|base (floor ground) links window (floor windows) through helper: a link may not run up"
  "two interface libraries made in tests|tests/CMakeLists.txt|add_library(outer INTERFACE)\nadd_library(inner INTERFACE)\ntarget_link_libraries(inner INTERFACE window)\ntarget_link_libraries(outer INTERFACE inner)\ntarget_link_libraries(engine INTERFACE outer)|engine (floor engines) links window (floor windows) through outer, inner: a link may not run up"
  "a test program linking every floor|tests/CMakeLists.txt|target_link_libraries(house_test PRIVATE core engine)|builds"
  "an upper floor's folder on the include path|CMakeLists.txt|target_include_directories(engine PRIVATE \${KRYZEL_FLOOR_ROOT}/windows)|engine (floor engines) adds @BUILD@/floors/windows (floor windows) to its include path: an include may not run up"
  "an upper floor's folder on a dependant's include path|CMakeLists.txt|add_library(bridge INTERFACE)\ntarget_include_directories(bridge INTERFACE \${KRYZEL_FLOOR_ROOT}/cores)\ntarget_link_libraries(base PUBLIC bridge)|base (floor ground) adds @BUILD@/floors/cores (floor cores) to its include path through bridge: an include may not run up"
  "every floor on the include path|CMakeLists.txt|target_include_directories(core PRIVATE \${CMAKE_BINARY_DIR})|core (floor cores) adds @BUILD@, which holds every floor, to its include path: an include may not run up"
  "a lower floor's folder on the include path|CMakeLists.txt|target_include_directories(core PRIVATE \${KRYZEL_FLOOR_ROOT}/engines)|builds"
  "an upper source folder on the include path|CMakeLists.txt&engine/Engine.cpp|target_include_directories(engine PRIVATE core)&#include \"CoreWindow.h\"|engine/Engine.cpp (floor engines, engine) includes core/CoreWindow.h (floor windows, window): an include may not run up"
  "a source that no library lists|engine/Stray.cpp|#include \"core/CoreWindow.h\"|engine/Stray.cpp belongs to no library: list it with its sources in engine's CMakeLists.txt"
  "a program's include upward|core/Tool.cpp|#include \"CoreWindow.h\"|core/Tool.cpp (floor cores, core_tool) includes core/CoreWindow.h (floor windows, window): an include may not run up"
)

set(failures 0)
set(count 0)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 name)
  list(GET fields 1 file)
  list(GET fields 2 line)
  list(GET fields 3 expect)
  math(EXPR count "${count} + 1")
  # A fresh copy, every file newer than the last build, so nothing is taken as done.
  file(REMOVE_RECURSE ${WORK}/src)
  file(COPY ${HOUSE}/ DESTINATION ${WORK}/src)
  file(GLOB_RECURSE copied ${WORK}/src/*)
  file(TOUCH ${copied})
  # "a&b" adds a line to each of two files.
  string(REPLACE "&" ";" files "${file}")
  string(REPLACE "&" ";" lines "${line}")
  foreach(file line IN ZIP_LISTS files lines)
    string(REPLACE "@SRC@" "${WORK}/src" line "${line}")
    file(APPEND ${WORK}/src/${file} "${line}\n")
  endforeach()
  string(REPLACE "@BUILD@" "${WORK}/build" expect "${expect}")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${WORK}/src -B ${WORK}/build -G ${GENERATOR}
            -DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM} -DCMAKE_CXX_COMPILER=${CXX}
            -DKRYZEL_FLOORS_CMAKE=${FLOORS_CMAKE}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(result EQUAL 0)
    execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK}/build
                    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  endif()
  # CMake wraps long messages: compare with the line breaks and indents taken out.
  string(REGEX REPLACE "\n *" " " flat "${output}")
  string(FIND "${flat}" "${expect}" at)
  if(expect STREQUAL "builds" AND NOT result EQUAL 0)
    message("FAIL ${name}: should build\n${output}")
    math(EXPR failures "${failures} + 1")
  elseif(NOT expect STREQUAL "builds" AND (result EQUAL 0 OR at LESS 0))
    message("FAIL ${name}: should fail to build with\n  ${expect}\n(exit ${result}):\n${output}")
    math(EXPR failures "${failures} + 1")
  else()
    message("ok   ${name}")
  endif()
endforeach()

math(EXPR count "${count} + 1")
execute_process(COMMAND ${CMAKE_COMMAND} -DKRYZEL_FLOORS_DATA=${REAL_DATA}
                        -P ${CMAKE_CURRENT_LIST_DIR}/../../cmake/KryzelFloorsCheck.cmake
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message("FAIL the program's own includes:\n${output}")
  math(EXPR failures "${failures} + 1")
else()
  message("ok   the program's own includes")
endif()

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} of ${count} floor build cases failed")
endif()
