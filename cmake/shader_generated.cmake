# The two sources the build writes for the shader library: the packed shader
# files and the built-in preload list with the build stamp. Each call adds
# the commands in the calling directory, so a target there can list the files.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
file(GLOB_RECURSE myr_shader_files CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/shader/sources/*)

function(myr_shader_table_command out)
  set(packer ${PROJECT_SOURCE_DIR}/tools/shader_pack/pack_shaders.py)
  get_filename_component(dir ${out} DIRECTORY)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND Python3::Interpreter ${packer} --in ${PROJECT_SOURCE_DIR}/src/shader/sources
            --out ${out} --count 106
    DEPENDS ${myr_shader_files} ${packer}
    COMMENT "Packing the shader files"
    VERBATIM)
endfunction()

# The built-in list is accepted only with the stamp of the build that runs,
# so it is written together with that stamp; a change to any of the
# program's sources makes a new one.
function(myr_preload_list_command out stamp_header)
  file(GLOB_RECURSE stamped CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/*.cpp ${PROJECT_SOURCE_DIR}/src/*.h)
  list(FILTER stamped EXCLUDE REGEX "/core/text/build_timestamp\\.cpp$")
  set(maker ${PROJECT_SOURCE_DIR}/tools/shader_pack/make_preload_list.py)
  set(entries ${PROJECT_SOURCE_DIR}/src/shader/preload/builtin_preload_list.txt)
  get_filename_component(dir ${out} DIRECTORY)
  get_filename_component(stamp_dir ${stamp_header} DIRECTORY)
  add_custom_command(
    OUTPUT ${out} ${stamp_header}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir} ${stamp_dir}
    COMMAND Python3::Interpreter ${maker} --entries ${entries} --out ${out} --stamp-header ${stamp_header}
    DEPENDS ${maker} ${entries} ${myr_shader_files} ${stamped}
    COMMENT "Writing the built-in shader preload list with the build stamp"
    VERBATIM)
endfunction()
