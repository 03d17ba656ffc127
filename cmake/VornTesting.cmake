# Test and benchmark registration.
#
# A sanitizer tree (VORN_SANITIZE=address|thread) builds only the tests that carry
# the matching label ("asan" or "thread" -> "tsan"), so those trees stay small.

include(GoogleTest)

if(VORN_SANITIZE STREQUAL "address")
  set(VORN_TEST_LABEL "asan")
elseif(VORN_SANITIZE STREQUAL "thread")
  set(VORN_TEST_LABEL "tsan")
else()
  set(VORN_TEST_LABEL "")
endif()

function(vorn_add_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS;LABELS" ${ARGN})
  if(VORN_TEST_LABEL AND NOT VORN_TEST_LABEL IN_LIST T_LABELS)
    return()
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} vorn_test_common GTest::gtest GTest::gtest_main Threads::Threads)
  set(labels ${T_LABELS})
  if(VORN_TEST_LABEL)
    set(labels ${VORN_TEST_LABEL})
  endif()
  add_test(NAME ${T_NAME} COMMAND ${T_NAME} --gtest_brief=1)
  # Tests never touch the user's own settings files.
  set_tests_properties(${T_NAME} PROPERTIES LABELS "${labels}" TIMEOUT 900
    ENVIRONMENT "VORN_SETTINGS_FOLDER=${CMAKE_BINARY_DIR}/test-settings/${T_NAME}")
endfunction()

function(vorn_add_bench)
  cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
  if(VORN_SANITIZE)
    return()
  endif()
  add_executable(${B_NAME} ${B_SOURCES})
  target_link_libraries(${B_NAME} PRIVATE ${B_LIBS} benchmark::benchmark Threads::Threads)
endfunction()
