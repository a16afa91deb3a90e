# brackenfold_add_test(NAME <name> SOURCES <files...> [LIBRARIES <targets...>] [LABELS <labels...>])
#
# One GoogleTest executable per module, its cases registered with CTest one by one.
find_package(GTest REQUIRED)
include(GoogleTest)

function(brackenfold_add_test)
  cmake_parse_arguments(ARG "" "NAME" "SOURCES;LIBRARIES;LABELS" ${ARGN})
  add_executable(${ARG_NAME} ${ARG_SOURCES})
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_LIBRARIES} GTest::gmock GTest::gtest_main)
  set(_labels unit ${ARG_LABELS})
  gtest_discover_tests(${ARG_NAME}
    DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
    PROPERTIES LABELS "${_labels}")
endfunction()
