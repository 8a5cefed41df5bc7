# A static library for one layer of src/: every .cpp in its folder (subfolders excluded unless
# named), the src/ folder on the include path, the house warnings.
function(velko_layer name)
  cmake_parse_arguments(ARG "" "DIR" "DEPS;EXTRA_DIRS" ${ARGN})
  file(GLOB _sources CONFIGURE_DEPENDS "${ARG_DIR}/*.cpp")
  foreach(_d IN LISTS ARG_EXTRA_DIRS)
    file(GLOB _more CONFIGURE_DEPENDS "${ARG_DIR}/${_d}/*.cpp")
    list(APPEND _sources ${_more})
  endforeach()
  if(NOT _sources)
    set(_sources "${PROJECT_SOURCE_DIR}/cmake/empty.cpp")
  endif()
  add_library(${name} STATIC ${_sources})
  target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}/src")
  target_compile_options(${name} PRIVATE ${VELKO_WARNINGS})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# Compiles text files into the executable: a generated .cpp defining one
# `extern const std::string_view NAME` per file, and a header declaring them.
function(velko_embed target header_name)
  cmake_parse_arguments(ARG "" "NAMESPACE" "FILES" ${ARGN})
  set(_out_dir "${CMAKE_BINARY_DIR}/generated/embedded")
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
  target_include_directories(${target} PUBLIC "${CMAKE_BINARY_DIR}/generated")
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
  target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}/src" "${PROJECT_SOURCE_DIR}/tests")
  target_compile_definitions(${name} PRIVATE
    VELKO_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    VELKO_TESTDATA_DIR="${PROJECT_SOURCE_DIR}/../shared/testdata"
    VELKO_BINARY_DIR="${CMAKE_BINARY_DIR}")
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  set(_serial FALSE)
  if(ARG_SERIAL)
    set(_serial TRUE)
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 300 LABELS ${ARG_LABEL} RUN_SERIAL ${_serial})
endfunction()
