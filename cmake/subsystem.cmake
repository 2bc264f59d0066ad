# Helpers that turn a folder into a subsystem library, test or benchmark target.
# Sources are globbed so adding a file never needs a CMake edit.

# The headers most test files include: GoogleTest's and these standard ones
# cost a fifth to a third of a test file's compile, so each test program
# parses them once (MYR_PCH). A library's files gain nothing from it: loading
# the precompiled header costs what parsing their fewer headers does.
set(MYR_PCH_HEADERS
    <cstddef> <cstdint> <cstdio> <cstdlib> <cstring> <algorithm> <atomic> <chrono>
    <functional> <map> <memory> <mutex> <string> <thread> <utility> <vector>)

# myr_subsystem(<target> <folder under src> [EXCLUDE <regex>])
function(myr_subsystem target folder)
  cmake_parse_arguments(ARG "" "EXCLUDE" "" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       ${PROJECT_SOURCE_DIR}/src/${folder}/*.cpp)
  if(ARG_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${ARG_EXCLUDE}")
  endif()
  if(NOT sources)
    # A subsystem with no sources yet still gives its users its headers.
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${target} INTERFACE Threads::Threads)
    return()
  endif()
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${target} PUBLIC Threads::Threads)
  myr_unity(${target} library ${PROJECT_SOURCE_DIR}/src/${folder})
endfunction()

# myr_build_paths(<target> <namespace> <name> <path> [<name> <path>]...): this
# build's own paths (its programs, the repository's data), which differ from
# one clone's folder to the next, reach the target's code as `const char
# <name>[]` from one generated file rather than as definitions on every
# compile, so that the compiler cache serves every other file to any clone.
function(myr_build_paths target namespace)
  set(text "// Written by CMake: where ${target}'s files lie in this build.\nnamespace ${namespace} {\n")
  set(pairs ${ARGN})
  list(GET pairs 0 first)
  while(pairs)
    list(POP_FRONT pairs name value)
    string(APPEND text "extern const char ${name}[];\nconst char ${name}[] = \"${value}\";\n")
  endwhile()
  string(APPEND text "}  // namespace ${namespace}\n")
  set(out ${PROJECT_BINARY_DIR}/build_paths/${target}_${first}.cpp)
  file(GENERATE OUTPUT ${out} CONTENT "${text}")
  target_sources(${target} PRIVATE ${out})
  set_source_files_properties(${out} TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
endfunction()

# myr_unity(<target> target|library <folder>): the target's own files under
# <folder> compile in unity groups (myr_unity_groups), once every CMakeLists
# has added its sources.
function(myr_unity target kind folder)
  if(NOT MYR_UNITY)
    return()
  endif()
  set_property(GLOBAL APPEND PROPERTY MYR_UNITY_TARGETS ${target} ${kind} ${folder})
  get_property(deferred GLOBAL PROPERTY MYR_UNITY_DEFERRED)
  if(NOT deferred)
    set_property(GLOBAL PROPERTY MYR_UNITY_DEFERRED ON)
    cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL myr_unity_groups)
  endif()
endfunction()

# myr_files_matching(<out> <regex> <files...>): the files with a line that
# matches.
function(myr_files_matching out regex)
  set(kept)
  foreach(source IN LISTS ARGN)
    file(STRINGS ${source} hit REGEX "${regex}" LIMIT_COUNT 1)
    if(hit)
      list(APPEND kept ${source})
    endif()
  endforeach()
  set(${out} ${kept} PARENT_SCOPE)
endfunction()

# myr_kept_test_files(<out> <files...>): the test files this build compiles.
# Under MYR_TEST_FILE_MATCH only those with a line that matches (the tsan
# preset's threaded suites): the rest would be compiled for nothing.
function(myr_kept_test_files out)
  if(MYR_TEST_FILE_MATCH)
    myr_files_matching(kept "${MYR_TEST_FILE_MATCH}" ${ARGN})
  else()
    set(kept ${ARGN})
  endif()
  set(${out} ${kept} PARENT_SCOPE)
endfunction()

# myr_tests(<name> <folder under tests> <libraries...>): one GoogleTest executable.
function(myr_tests name folder)
  find_package(GTest REQUIRED)
  # Flat: a nested test folder belongs to a nested subsystem.
  if(name IN_LIST MYR_SKIP_SUITES)
    return()
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/${folder}/*.cpp)
  if(MYR_POOL_TESTS AND NOT name STREQUAL "core" AND NOT name IN_LIST MYR_WHOLE_SUITES)
    # Above the foundation only the files whose checks differ with the real pools.
    myr_files_matching(sources "MYR_POOL_PASSTHROUGH" ${sources})
  endif()
  myr_kept_test_files(sources ${sources})
  if(NOT sources)
    return()
  endif()
  add_executable(${name}_tests ${sources} ${PROJECT_SOURCE_DIR}/tests/test_main.cpp)
  target_include_directories(${name}_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name}_tests PRIVATE ${ARGN} GTest::gtest)
  # The test files themselves are mostly assertion macros: optimising them
  # costs most of a build and gains the run little, the code under test keeps
  # its own flags.
  if(MYR_TEST_COMPILE_OPTIONS)
    target_compile_options(${name}_tests PRIVATE ${MYR_TEST_COMPILE_OPTIONS})
  endif()
  # Only the fuzz targets read the coverage hooks, and they link the layers'
  # libraries alone: in the test files the hooks cost a quarter of each
  # compile for nothing.
  if(MYR_FUZZ)
    target_compile_options(${name}_tests PRIVATE -fno-sanitize=fuzzer-no-link)
  endif()
  if(MYR_PCH)
    target_precompile_headers(${name}_tests PRIVATE <gtest/gtest.h> ${MYR_PCH_HEADERS})
    # Clang writes its inputs' times into the precompiled header, and every
    # configure writes the header's own source afresh: with the times in, no
    # test object of a new build dir is ever found in the compiler cache.
    if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
      target_compile_options(${name}_tests PRIVATE "SHELL:-Xclang -fno-pch-timestamp")
    endif()
  endif()
  myr_unity(${name}_tests target ${PROJECT_SOURCE_DIR}/tests/${folder})
  # Exported symbols let back-traces name the program's own functions.
  set_target_properties(${name}_tests PROPERTIES ENABLE_EXPORTS ON)
  # MYR_TEST_LAUNCHER_<name> names a wrapper the suite runs under; in the
  # sanitizer build a crash of the leak checker itself is told apart and
  # retried.
  # MYR_TEST_SHARDS_<name> splits a long suite into that many programs run
  # side by side (GoogleTest's sharding), named <name>_0, <name>_1 and so on.
  set(runner ${MYR_TEST_LAUNCHER_${name}} $<TARGET_FILE:${name}_tests> --gtest_brief=1)
  if(MYR_SANITIZE)
    set(runner ${PROJECT_SOURCE_DIR}/scripts/sanitized-suite ${runner})
  endif()
  # MYR_TEST_ALONE_<name> names test suites (GoogleTest patterns, joined by
  # ':') that run in a program of their own, <name>_alone, left out of the
  # shards: a test whose check an earlier test of the same process upsets.
  if(MYR_TEST_SHARDS_${name})
    set(shard_filter)
    if(MYR_TEST_ALONE_${name})
      set(shard_filter ";GTEST_FILTER=-${MYR_TEST_ALONE_${name}}")
      add_test(NAME ${name}_alone COMMAND ${runner} --gtest_filter=${MYR_TEST_ALONE_${name}})
      set_tests_properties(${name}_alone PROPERTIES TIMEOUT 1800)
    endif()
    math(EXPR last "${MYR_TEST_SHARDS_${name}} - 1")
    foreach(shard RANGE ${last})
      add_test(NAME ${name}_${shard} COMMAND ${runner})
      set_tests_properties(${name}_${shard} PROPERTIES TIMEOUT 1800 ENVIRONMENT
                           "GTEST_TOTAL_SHARDS=${MYR_TEST_SHARDS_${name}};GTEST_SHARD_INDEX=${shard}${shard_filter}")
    endforeach()
  else()
    add_test(NAME ${name} COMMAND ${runner})
  endif()
  # Every test program and what it runs, without the client and the benchmarks.
  if(NOT TARGET test_programs)
    add_custom_target(test_programs)
  endif()
  add_dependencies(test_programs ${name}_tests)
endfunction()

# myr_link(<target> <libraries...>): links whether the subsystem is a static
# library or, while it has no sources, an interface library.
function(myr_link target)
  get_target_property(kind ${target} TYPE)
  if(kind STREQUAL "INTERFACE_LIBRARY")
    target_link_libraries(${target} INTERFACE ${ARGN})
  else()
    target_link_libraries(${target} PUBLIC ${ARGN})
  endif()
endfunction()

# myr_read_layers(<targets var> <folders var>): the libraries and their folders
# under src/, lowest layer first, from the README's Layout table.
function(myr_read_layers targets_var folders_var)
  file(STRINGS ${PROJECT_SOURCE_DIR}/README.md rows
       REGEX "^\\| [0-9]+ \\| `[a-z_]+` \\| `src/[a-z/_]+/` \\|")
  set(targets)
  set(folders)
  foreach(row IN LISTS rows)
    string(REGEX MATCH "^\\| [0-9]+ \\| `([a-z_]+)` \\| `src/([a-z/_]+)/` \\|" _ "${row}")
    list(APPEND targets ${CMAKE_MATCH_1})
    list(APPEND folders ${CMAKE_MATCH_2})
  endforeach()
  list(LENGTH targets count)
  if(count LESS 3)
    message(FATAL_ERROR "README.md: the Layout table of library layers is missing or unreadable")
  endif()
  set(${targets_var} ${targets} PARENT_SCOPE)
  set(${folders_var} ${folders} PARENT_SCOPE)
endfunction()

# myr_unity_groups(): compiles each library's and test program's files in
# groups of up to MYR_UNITY_BATCH, one translation unit each. A file is mostly
# the same headers and templates as its neighbours (GoogleTest's in a test
# program), so a group parses and emits them once. cmake/unity_groups.py keeps files whose
# namespace-scope names meet in different groups; it reads the files again
# whenever one changes.
function(myr_unity_groups)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  get_property(pairs GLOBAL PROPERTY MYR_UNITY_TARGETS)
  set(lines)
  set(read)
  while(pairs)
    list(POP_FRONT pairs target kind folder)
    list(APPEND lines "${kind}=${target}")
    get_target_property(sources ${target} SOURCES)
    get_target_property(base ${target} SOURCE_DIR)
    foreach(source IN LISTS sources)
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${base} NORMALIZE)
      # A file another folder's program shares keeps to its own folder's.
      cmake_path(IS_PREFIX folder ${source} NORMALIZE inside)
      # A file with flags of its own compiles alone, with them.
      set(alone OFF)
      foreach(property SKIP_UNITY_BUILD_INCLUSION COMPILE_OPTIONS COMPILE_DEFINITIONS COMPILE_FLAGS
                       INCLUDE_DIRECTORIES)
        get_source_file_property(value ${source} TARGET_DIRECTORY ${target} ${property})
        if(value)
          set(alone ON)
        endif()
      endforeach()
      if(inside AND source MATCHES "\\.cpp$" AND NOT alone)
        list(APPEND lines ${source})
        list(APPEND read ${source})
      endif()
    endforeach()
  endwhile()
  set(list_file ${CMAKE_CURRENT_BINARY_DIR}/unity-sources)
  set(groups_file ${CMAKE_CURRENT_BINARY_DIR}/unity-groups.cmake)
  list(JOIN lines "\n" text)
  file(WRITE ${list_file} "${text}\n")
  execute_process(COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/cmake/unity_groups.py
                          --batch ${MYR_UNITY_BATCH} --out ${groups_file}
                          --root ${PROJECT_SOURCE_DIR} --units ${CMAKE_CURRENT_BINARY_DIR}/unity
                          --include ${PROJECT_SOURCE_DIR}/tests --include ${PROJECT_SOURCE_DIR}/src
                          --include ${PROJECT_SOURCE_DIR}/tools --tests ${PROJECT_SOURCE_DIR}/tests
                          @${list_file}
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "cmake/unity_groups.py could not group the sources")
  endif()
  include(${groups_file})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${read} ${PROJECT_SOURCE_DIR}/cmake/unity_groups.py)
endfunction()
