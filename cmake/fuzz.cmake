# One libFuzzer executable per tests/fuzz/<name>_fuzz.cpp, named fuzz_<name>;
# its seed corpus is tests/fuzz/corpus/<name>/.
#
# The targets link the layers' own libraries, built once for the test
# programs and the targets alike (MYR_FUZZ): the linker takes from them only
# the objects a decoder reaches.
file(GLOB fuzz_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/fuzz/*_fuzz.cpp)

add_custom_target(fuzz_all)
foreach(source IN LISTS fuzz_sources)
  get_filename_component(stem ${source} NAME_WE)
  string(REGEX REPLACE "_fuzz$" "" name ${stem})
  add_executable(fuzz_${name} ${source})
  target_include_directories(fuzz_${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(fuzz_${name} PRIVATE ${myr_layer_targets})
  target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  set_target_properties(fuzz_${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/fuzz)
  add_dependencies(fuzz_all fuzz_${name})
endforeach()
