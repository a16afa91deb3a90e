# brackenfold_add_test(NAME <name> SOURCES <files...> [LIBRARIES <targets...>] [LABELS <labels...>]
#                      [RESOURCE_LOCK <name>] [ENVIRONMENT <NAME=value>])
#
# One GoogleTest executable per module, its cases registered with CTest one by one.
# RESOURCE_LOCK keeps its cases from running beside each other (and beside
# other tests holding the same lock) when CTest runs tests in parallel.
# ENVIRONMENT is set for each of its cases.
find_package(GTest REQUIRED)
include(GoogleTest)

function(brackenfold_add_test)
  cmake_parse_arguments(ARG "" "NAME;RESOURCE_LOCK;ENVIRONMENT" "SOURCES;LIBRARIES;LABELS" ${ARGN})
  add_executable(${ARG_NAME} ${ARG_SOURCES})
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_LIBRARIES} GTest::gmock GTest::gtest_main)
  set(_labels unit ${ARG_LABELS})
  gtest_discover_tests(${ARG_NAME}
    DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
    PROPERTIES LABELS "${_labels}" ENVIRONMENT "${ARG_ENVIRONMENT}")
  # The discovered tests get their properties as one flat list, which splits
  # "unit;concurrency" apart; set the labels again once discovery has run.
  if(ARG_LABELS OR ARG_RESOURCE_LOCK)
    set(_properties "LABELS \"${_labels}\"")
    if(ARG_RESOURCE_LOCK)
      string(APPEND _properties " RESOURCE_LOCK ${ARG_RESOURCE_LOCK}")
    endif()
    set(_label_file "${CMAKE_CURRENT_BINARY_DIR}/${ARG_NAME}_labels.cmake")
    file(WRITE "${_label_file}"
      "if(${ARG_NAME}_TESTS)\n  set_tests_properties(\${${ARG_NAME}_TESTS} PROPERTIES ${_properties})\nendif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${_label_file}")
  endif()
endfunction()
