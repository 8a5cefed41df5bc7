# A static library for one layer of src/: every .cpp in its folder (subfolders excluded unless
# named in EXTRA_DIRS), the house warnings, and an include root of its own.
#
# The include root is a folder in the build tree, layers/<name>/, that holds symbolic links to
# the headers of this layer and of the layers it links (DEPS, PRIVATE_DEPS), and to nothing else.
# Sources keep writing `#include "base/text.h"`, but a header of a layer above, or of a sibling
# the layer does not link, is not on the include path: including one is a compile error. The
# headers of a folder are linked one by one, so a subfolder that is a layer of its own
# (platform/gtk) stays out of the roots of the layers that only see its parent folder.
#
# The root goes to the layer's users with the library, unless PRIVATE_ROOT is given: then only
# the layer's own sources see it (the GTK backend, whose headers name GTK types).
# PRIVATE_DEPS are linked without passing their include paths on (GTK, WebKit).
function(velko_layer name)
  cmake_parse_arguments(ARG "PRIVATE_ROOT" "DIR" "DEPS;PRIVATE_DEPS;EXTRA_DIRS" ${ARGN})
  file(GLOB _sources CONFIGURE_DEPENDS "${ARG_DIR}/*.cpp")
  foreach(_d IN LISTS ARG_EXTRA_DIRS)
    file(GLOB _more CONFIGURE_DEPENDS "${ARG_DIR}/${_d}/*.cpp")
    list(APPEND _sources ${_more})
  endforeach()
  if(NOT _sources)
    set(_sources "${PROJECT_SOURCE_DIR}/cmake/empty.cpp")
  endif()

  # The headers this layer shows: "<path under src/>" entries, its own and those of every layer
  # it links.
  file(RELATIVE_PATH _dir_rel "${PROJECT_SOURCE_DIR}/src" "${CMAKE_CURRENT_SOURCE_DIR}/${ARG_DIR}")
  file(GLOB _headers CONFIGURE_DEPENDS RELATIVE "${PROJECT_SOURCE_DIR}/src" "${ARG_DIR}/*.h")
  foreach(_d IN LISTS ARG_EXTRA_DIRS)
    file(GLOB _more CONFIGURE_DEPENDS RELATIVE "${PROJECT_SOURCE_DIR}/src" "${ARG_DIR}/${_d}/*.h")
    list(APPEND _headers ${_more})
  endforeach()
  set(_visible ${_headers})
  foreach(_dep IN LISTS ARG_DEPS ARG_PRIVATE_DEPS)
    if(TARGET ${_dep})
      get_target_property(_dep_headers ${_dep} VELKO_VISIBLE_HEADERS)
      if(_dep_headers)
        list(APPEND _visible ${_dep_headers})
      endif()
    endif()
  endforeach()
  list(REMOVE_DUPLICATES _visible)

  # Made again at every configure, so a header that was removed or moved leaves no stale link.
  # REMOVE_RECURSE removes links without following them.
  set(_root "${CMAKE_BINARY_DIR}/layers/${name}")
  file(REMOVE_RECURSE "${_root}")
  foreach(_h IN LISTS _visible)
    get_filename_component(_parent "${_root}/${_h}" DIRECTORY)
    file(MAKE_DIRECTORY "${_parent}")
    file(CREATE_LINK "${PROJECT_SOURCE_DIR}/src/${_h}" "${_root}/${_h}" SYMBOLIC)
  endforeach()

  add_library(${name} STATIC ${_sources})
  set_target_properties(${name} PROPERTIES VELKO_VISIBLE_HEADERS "${_visible}" VELKO_LAYER_DIR "${_dir_rel}")
  if(ARG_PRIVATE_ROOT)
    set(_scope PRIVATE)
  else()
    set(_scope PUBLIC)
  endif()
  target_include_directories(${name} ${_scope} "${_root}")
  # Panic reports and assertions name a header by its place in src/, not by its link.
  target_compile_options(${name} ${_scope} "-fmacro-prefix-map=${_root}/=src/")
  target_compile_options(${name} PRIVATE ${VELKO_WARNINGS})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  target_link_libraries(${name} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

# Compiles text files into the executable: a generated .cpp defining one
# `extern const std::string_view NAME` per file, and a header declaring them.
function(velko_embed target header_name)
  cmake_parse_arguments(ARG "" "NAMESPACE" "FILES" ${ARGN})
  # A folder per target, so that a target sees only the embedded files it links.
  set(_out_dir "${CMAKE_BINARY_DIR}/generated/embed/${target}/embedded")
  set(_cpp "${_out_dir}/${target}.cpp")
  set(_h "${_out_dir}/${header_name}")
  add_custom_command(
    OUTPUT "${_cpp}" "${_h}"
    COMMAND ${CMAKE_COMMAND} -DOUT_CPP=${_cpp} -DOUT_H=${_h} -DNAMESPACE=${ARG_NAMESPACE}
            "-DFILES=${ARG_FILES}" -P "${PROJECT_SOURCE_DIR}/cmake/embed_files.cmake"
    DEPENDS ${ARG_FILES} "${PROJECT_SOURCE_DIR}/cmake/embed_files.cmake"
    COMMENT "Embedding ${header_name}"
    VERBATIM)
  add_library(${target} STATIC "${_cpp}")
  target_include_directories(${target} PUBLIC "${CMAKE_BINARY_DIR}/generated/embed/${target}")
endfunction()

# One test executable per layer: every *_test.cpp in the folder, with GoogleTest's main. SERIAL
# runs its tests one at a time, apart from every other test.
function(velko_test name)
  cmake_parse_arguments(ARG "SERIAL" "DIR;LABEL" "DEPS" ${ARGN})
  if(NOT ARG_LABEL)
    set(ARG_LABEL unit)
  endif()
  file(GLOB _sources CONFIGURE_DEPENDS "${ARG_DIR}/*_test.cpp")
  if(NOT _sources)
    return()
  endif()
  add_executable(${name} ${_sources})
  target_compile_options(${name} PRIVATE ${VELKO_WARNINGS})
  # The layers' headers come with the libraries in DEPS, each layer's through its include root.
  target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}/tests")
  target_compile_definitions(${name} PRIVATE
    VELKO_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    VELKO_TESTDATA_DIR="${PROJECT_SOURCE_DIR}/tests/data"
    VELKO_BINARY_DIR="${CMAKE_BINARY_DIR}")
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  set(_serial FALSE)
  if(ARG_SERIAL)
    set(_serial TRUE)
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 300 LABELS ${ARG_LABEL} RUN_SERIAL ${_serial})
  # velko_unit_tests builds the unit tests alone, for the sanitizer run, which runs only them.
  if(ARG_LABEL STREQUAL "unit")
    if(NOT TARGET velko_unit_tests)
      add_custom_target(velko_unit_tests)
    endif()
    add_dependencies(velko_unit_tests ${name})
  endif()
endfunction()
