# One libFuzzer executable per tests/fuzz/<name>_fuzz.cpp, named fuzz_<name>;
# its seed corpus is tests/fuzz/corpus/<name>/.
#
# The targets link the foundation and one library of just the sources above
# it that they reach: starting from the fuzz sources, every included "x/y.h"
# of src/ brings its x/y.cpp, whose own includes are followed in turn. The
# rest of the client is never compiled by this build.
file(GLOB fuzz_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/fuzz/*_fuzz.cpp)

myr_read_layers(fuzz_layer_targets fuzz_layer_folders)
set(fuzz_seen)
set(fuzz_library_sources)
set(fuzz_pending ${fuzz_sources})
while(fuzz_pending)
  list(POP_FRONT fuzz_pending file)
  file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]+\"")
  get_filename_component(dir ${file} DIRECTORY)
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]+\"([^\"]+)\".*" "\\1" name "${line}")
    set(header)
    if(EXISTS ${PROJECT_SOURCE_DIR}/src/${name})
      set(header ${PROJECT_SOURCE_DIR}/src/${name})
    elseif(EXISTS ${dir}/${name})
      set(header ${dir}/${name})
    endif()
    if(NOT header OR header IN_LIST fuzz_seen)
      continue()
    endif()
    list(APPEND fuzz_seen ${header})
    list(APPEND fuzz_pending ${header})
    string(REGEX REPLACE "\\.h$" ".cpp" body ${header})
    # A class's body may be split: y_*.cpp anywhere in its subsystem's folder
    # (gl_context_draws.cpp beside gl_context.h), and the files of the
    # header's own folder that include it (migration.cpp of disk_cache.h).
    set(bodies ${body})
    # The subsystem is the folder of the header's library, the longest of
    # the README's table that holds it (gl/device/gl_context.h is gl/'s).
    set(subsystem)
    string(REPLACE "${PROJECT_SOURCE_DIR}/src/" "" fuzz_relative ${header})
    foreach(fuzz_folder IN LISTS fuzz_layer_folders)
      string(LENGTH "${subsystem}" fuzz_best)
      string(LENGTH "${fuzz_folder}" fuzz_length)
      if(fuzz_relative MATCHES "^${fuzz_folder}/" AND fuzz_length GREATER fuzz_best)
        set(subsystem ${fuzz_folder})
      endif()
    endforeach()
    # The application's folder is left out of both: its area units include
    # every layer, and a target reaches only the few plain files it names.
    if(subsystem AND NOT header MATCHES "^${PROJECT_SOURCE_DIR}/src/(core|app)/")
      get_filename_component(stem ${header} NAME_WE)
      get_filename_component(folder ${header} DIRECTORY)
      file(GLOB_RECURSE split CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${subsystem}/${stem}_*.cpp)
      file(GLOB siblings CONFIGURE_DEPENDS ${folder}/*.cpp)
      string(REPLACE "${PROJECT_SOURCE_DIR}/src/" "" included ${header})
      foreach(sibling IN LISTS siblings)
        if(sibling IN_LIST fuzz_seen)
          continue()
        endif()
        file(STRINGS ${sibling} uses REGEX "^#include \"${included}\"")
        if(uses)
          list(APPEND split ${sibling})
        endif()
      endforeach()
      list(APPEND bodies ${split})
    endif()
    foreach(body IN LISTS bodies)
      # The foundation comes whole, as its library.
      if(body MATCHES "^${PROJECT_SOURCE_DIR}/src/" AND NOT body MATCHES "^${PROJECT_SOURCE_DIR}/src/core/"
         AND EXISTS ${body} AND NOT body IN_LIST fuzz_seen)
        list(APPEND fuzz_seen ${body})
        list(APPEND fuzz_pending ${body})
        list(APPEND fuzz_library_sources ${body})
      endif()
    endforeach()
  endforeach()
endwhile()

# The context's texture copies live with the textured pass's draws.
if("${PROJECT_SOURCE_DIR}/src/gl/device/gl_context.cpp" IN_LIST fuzz_library_sources
   AND NOT "${PROJECT_SOURCE_DIR}/src/gl/draw/textured_pass.cpp" IN_LIST fuzz_library_sources)
  list(APPEND fuzz_library_sources ${PROJECT_SOURCE_DIR}/src/gl/draw/textured_pass.cpp)
endif()

# The model parts' vertex transforms live with the model edits.
if("${PROJECT_SOURCE_DIR}/src/model/records/model_mesh.cpp" IN_LIST fuzz_library_sources
   AND NOT "${PROJECT_SOURCE_DIR}/src/model/edit/vertex_transforms.cpp" IN_LIST fuzz_library_sources)
  list(APPEND fuzz_library_sources ${PROJECT_SOURCE_DIR}/src/model/edit/vertex_transforms.cpp)
endif()

# A model's copy runs the finishing steps of a ready model, whose bodies
# lie across the model library: once the model's own file is reached, the
# whole library comes, with the renderer's material records it reads.
if("${PROJECT_SOURCE_DIR}/src/model/model.cpp" IN_LIST fuzz_library_sources)
  file(GLOB_RECURSE fuzz_model_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/model/*.cpp)
  list(APPEND fuzz_model_sources ${PROJECT_SOURCE_DIR}/src/render/model_material.cpp)
  foreach(body IN LISTS fuzz_model_sources)
    if(NOT body IN_LIST fuzz_library_sources)
      list(APPEND fuzz_library_sources ${body})
    endif()
  endforeach()
endif()

# The shader library's written sources, when the walk reached what needs them.
if("${PROJECT_SOURCE_DIR}/src/shader/shader_files.cpp" IN_LIST fuzz_library_sources
   OR "${PROJECT_SOURCE_DIR}/src/shader/shader_program_cache.cpp" IN_LIST fuzz_library_sources)
  include(${PROJECT_SOURCE_DIR}/cmake/shader_generated.cmake)
  set(fuzz_generated ${PROJECT_BINARY_DIR}/generated/fuzz)
  myr_shader_table_command(${fuzz_generated}/shader_file_records.cpp)
  myr_preload_list_command(${fuzz_generated}/builtin_preload_list.cpp ${fuzz_generated}/myr_build_stamp.h)
  list(APPEND fuzz_library_sources ${fuzz_generated}/shader_file_records.cpp
       ${fuzz_generated}/builtin_preload_list.cpp)
endif()
add_library(fuzz_decoders STATIC ${fuzz_library_sources})
target_link_libraries(fuzz_decoders PUBLIC core)
myr_unity(fuzz_decoders library ${PROJECT_SOURCE_DIR}/src)
# Its file-local feature constant meets the pipeline's enumerator of that name
# in a shared unit, which the grouping cannot see (it comes from a header).
set_source_files_properties(${PROJECT_SOURCE_DIR}/src/world/scene/terrain/terrain_data.cpp
                            PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
# GLX's header brings X11's macros (Status, None, ...), which would rename
# what the files after it in a shared unit declare.
foreach(glx_user src/gl/device/gl_context.cpp src/gl/device/gl_device.cpp)
  if("${PROJECT_SOURCE_DIR}/${glx_user}" IN_LIST fuzz_library_sources)
    set_source_files_properties(${PROJECT_SOURCE_DIR}/${glx_user} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endif()
endforeach()
# The outside libraries the layers link (SDL, zlib, SQLite, ...); their
# imported targets are seen only where they were found, so find them here too.
foreach(package SDL2 OpenGL GLEW CURL ZLIB BZip2 LibLZMA PNG SQLite3)
  find_package(${package} REQUIRED)
endforeach()
foreach(layer IN LISTS myr_layer_targets)
  get_target_property(links ${layer} INTERFACE_LINK_LIBRARIES)
  foreach(link IN LISTS links)
    if(link AND NOT link IN_LIST myr_layer_targets AND NOT link MATCHES "TARGET_OBJECTS")
      target_link_libraries(fuzz_decoders PUBLIC ${link})
    endif()
  endforeach()
endforeach()

add_custom_target(fuzz_all)
foreach(source IN LISTS fuzz_sources)
  get_filename_component(stem ${source} NAME_WE)
  string(REGEX REPLACE "_fuzz$" "" name ${stem})
  add_executable(fuzz_${name} ${source})
  target_include_directories(fuzz_${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(fuzz_${name} PRIVATE fuzz_decoders)
  target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  set_target_properties(fuzz_${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/fuzz)
  add_dependencies(fuzz_all fuzz_${name})
endforeach()
