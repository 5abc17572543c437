# vantrel_component(NAME <target> [DEPS <public libs>...] [PRIVATE_DEPS <libs>...] [TEST_DEPS <libs>...])
#
# One component = one library target built from src/ (public headers in include/), plus:
#   tests/*.cpp          -> <target>_tests, discovered by CTest (GoogleTest);
#   tests/support/*.cpp  -> <target>_test_support, a helper library other components' tests may use;
#   bench/*.cpp          -> <target>_bench (Google Benchmark), built but never run by the tests;
#   fuzz/*.cpp           -> one libFuzzer target per file when VANTREL_BUILD_FUZZERS is on.
# Tests see VANTREL_SOURCE_DIR, VANTREL_TEST_DATA (this component's tests/data) and VANTREL_RESOURCES_DIR.

# vantrel_chemin_essai(<var> <path>): <path> as the test programs of the current folder see it, relative
# to the folder CTest runs them in (their build folder: every test here is registered with that
# WORKING_DIRECTORY). Absolute paths on a compile line differ from one clone to the next and make
# every test file miss ccache; these do not. Test-support libraries use the same form: the test
# programs linking them all run in folders as deep as theirs (build/<preset>/<dir>/<name>).
function(vantrel_chemin_essai var chemin)
  file(RELATIVE_PATH rel "${CMAKE_CURRENT_BINARY_DIR}" "${chemin}")
  if(rel STREQUAL "")
    set(rel ".")
  endif()
  set(${var} "${rel}" PARENT_SCOPE)
endfunction()

function(vantrel_component)
  cmake_parse_arguments(C "" "NAME" "DEPS;PRIVATE_DEPS;TEST_DEPS" ${ARGN})
  set(dir "${CMAKE_CURRENT_SOURCE_DIR}")
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS "${dir}/src/*.cpp" "${dir}/src/*.c" "${dir}/src/*.S")
  if(srcs)
    add_library(${C_NAME} STATIC ${srcs})
    target_include_directories(${C_NAME} PUBLIC "${dir}/include" PRIVATE "${dir}/src")
    target_link_libraries(${C_NAME} PUBLIC ${C_DEPS} PRIVATE ${C_PRIVATE_DEPS})
    # Where the fuzz targets are built, the libraries they exercise carry libFuzzer's coverage
    # instrumentation (the test programs linking them get the sanitizer runtime's empty hooks).
    if(VANTREL_BUILD_FUZZERS)
      target_compile_options(${C_NAME} PRIVATE -fsanitize=fuzzer-no-link)
    endif()
    if(VANTREL_PRECOMPILED_HEADERS AND "nlohmann_json::nlohmann_json" IN_LIST C_DEPS)
      target_precompile_headers(${C_NAME} PRIVATE <nlohmann/json.hpp> <string> <vector>)
    endif()
  else()
    add_library(${C_NAME} INTERFACE)
    target_include_directories(${C_NAME} INTERFACE "${dir}/include")
    target_link_libraries(${C_NAME} INTERFACE ${C_DEPS})
  endif()

  set(test_defs
    VANTREL_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    VANTREL_TEST_DATA="${dir}/tests/data"
    VANTREL_RESOURCES_DIR="${VANTREL_RESOURCES_DIR}")
  # The test programs see the same folders relative to the folder CTest runs them in (see
  # vantrel_chemin_essai), so that their compile lines, hence ccache's keys, are the same in every
  # clone of the repository.
  vantrel_chemin_essai(rel_source "${CMAKE_SOURCE_DIR}")
  vantrel_chemin_essai(rel_donnees "${dir}/tests/data")
  vantrel_chemin_essai(rel_ressources "${VANTREL_RESOURCES_DIR}")
  # PDFium's path too, where pdfium::path reaches them (the benchmarks and fuzzers keep the absolute
  # one: they run from anywhere).
  vantrel_chemin_essai(rel_pdfium "${VANTREL_PDFIUM_LIBRARY}")
  set(test_defs_essais
    VANTREL_SOURCE_DIR="${rel_source}"
    VANTREL_TEST_DATA="${rel_donnees}"
    VANTREL_RESOURCES_DIR="${rel_ressources}")

  if(VANTREL_BUILD_TESTS)
    file(GLOB support CONFIGURE_DEPENDS "${dir}/tests/support/*.cpp")
    if(support)
      add_library(${C_NAME}_test_support STATIC ${support})
      target_include_directories(${C_NAME}_test_support PUBLIC "${dir}/tests/support")
      target_link_libraries(${C_NAME}_test_support PUBLIC ${C_NAME} ${C_TEST_DEPS} GTest::gtest)
      target_compile_definitions(${C_NAME}_test_support PRIVATE ${test_defs_essais})
      set_target_properties(${C_NAME}_test_support PROPERTIES VANTREL_PDFIUM_RELATIF "${rel_pdfium}")
    endif()
    file(GLOB tests CONFIGURE_DEPENDS "${dir}/tests/*.cpp")
    if(tests)
      add_executable(${C_NAME}_tests ${tests})
      target_include_directories(${C_NAME}_tests PRIVATE "${dir}/src" "${dir}/tests")
      target_link_libraries(${C_NAME}_tests PRIVATE ${C_NAME} ${C_PRIVATE_DEPS} ${C_TEST_DEPS}
        $<$<BOOL:${support}>:${C_NAME}_test_support> GTest::gmock GTest::gtest_main)
      target_compile_definitions(${C_NAME}_tests PRIVATE ${test_defs_essais})
      set_target_properties(${C_NAME}_tests PROPERTIES VANTREL_PDFIUM_RELATIF "${rel_pdfium}")
      if(VANTREL_PRECOMPILED_HEADERS)
        target_precompile_headers(${C_NAME}_tests PRIVATE <gmock/gmock.h> <gtest/gtest.h> <string> <vector>)
      endif()
      gtest_discover_tests(${C_NAME}_tests DISCOVERY_MODE PRE_TEST
        WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}" PROPERTIES LABELS ${C_NAME})
    endif()
  endif()

  if(VANTREL_BUILD_BENCHMARKS)
    file(GLOB benches CONFIGURE_DEPENDS "${dir}/bench/*.cpp")
    if(benches)
      add_executable(${C_NAME}_bench ${benches})
      target_include_directories(${C_NAME}_bench PRIVATE "${dir}/src")
      target_link_libraries(${C_NAME}_bench PRIVATE ${C_NAME} ${C_PRIVATE_DEPS} benchmark::benchmark_main)
      target_compile_definitions(${C_NAME}_bench PRIVATE ${test_defs})
    endif()
  endif()

  if(VANTREL_BUILD_FUZZERS)
    file(GLOB fuzzers CONFIGURE_DEPENDS "${dir}/fuzz/*.cpp")
    foreach(f ${fuzzers})
      get_filename_component(fname "${f}" NAME_WE)
      add_executable(${fname} "${f}")
      target_link_libraries(${fname} PRIVATE ${C_NAME} ${C_PRIVATE_DEPS})
      target_compile_definitions(${fname} PRIVATE ${test_defs})
      target_compile_options(${fname} PRIVATE -fsanitize=fuzzer,address,undefined)
      target_link_options(${fname} PRIVATE -fsanitize=fuzzer,address,undefined)
    endforeach()
  endif()
endfunction()

# vantrel_decouvrir_tests(<target> LABELS <label>... [gtest_discover_tests options...])
#
# gtest_discover_tests with every label applied. Its PROPERTIES are flattened on their way to the
# discovery script, so "LABELS a;b" would keep "a" alone (and take "b" for a property name). The
# labels are set instead by a script CTest runs after the discovered tests are defined, on every test
# of the target's list (TEST_LIST, default <target>_TESTS). Other properties go in PROPERTIES as usual.
function(vantrel_decouvrir_tests cible)
  cmake_parse_arguments(D "NO_PRETTY_TYPES;NO_PRETTY_VALUES"
    "TEST_LIST;WORKING_DIRECTORY;DISCOVERY_MODE;DISCOVERY_TIMEOUT;TEST_PREFIX;TEST_SUFFIX;TEST_FILTER;XML_OUTPUT_DIR"
    "LABELS;EXTRA_ARGS;PROPERTIES" ${ARGN})
  if(D_UNPARSED_ARGUMENTS OR NOT D_LABELS)
    message(FATAL_ERROR "vantrel_decouvrir_tests(${cible}) : arguments inattendus « ${D_UNPARSED_ARGUMENTS} » ou LABELS absent")
  endif()
  if(NOT D_TEST_LIST)
    set(D_TEST_LIST "${cible}_TESTS")
  endif()
  set(options TEST_LIST "${D_TEST_LIST}")
  foreach(o NO_PRETTY_TYPES NO_PRETTY_VALUES)
    if(D_${o})
      list(APPEND options ${o})
    endif()
  endforeach()
  foreach(o WORKING_DIRECTORY DISCOVERY_MODE DISCOVERY_TIMEOUT TEST_PREFIX TEST_SUFFIX TEST_FILTER XML_OUTPUT_DIR)
    if(DEFINED D_${o})
      list(APPEND options ${o} "${D_${o}}")
    endif()
  endforeach()
  if(D_EXTRA_ARGS)
    list(APPEND options EXTRA_ARGS ${D_EXTRA_ARGS})
  endif()
  if(D_PROPERTIES)
    list(APPEND options PROPERTIES ${D_PROPERTIES})
  endif()
  gtest_discover_tests(${cible} ${options})
  # Runs after the discovery script that gtest_discover_tests just registered, which defines the list.
  set(script "${CMAKE_CURRENT_BINARY_DIR}/${D_TEST_LIST}_labels.cmake")
  file(WRITE "${script}"
    "if(${D_TEST_LIST})\n  set_tests_properties(\${${D_TEST_LIST}} PROPERTIES LABELS [==[${D_LABELS}]==])\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script}")
endfunction()
