# .nam fixture generator: a library for tests and benchmarks, and a command-line tool.
add_library(vorn_nam_fixtures STATIC "${CMAKE_CURRENT_LIST_DIR}/nam_fixtures.cpp")
target_include_directories(vorn_nam_fixtures PUBLIC "${CMAKE_CURRENT_LIST_DIR}")
target_link_libraries(vorn_nam_fixtures PUBLIC vorn_nam)

if(NOT VORN_SANITIZE)
  add_executable(nam_fixture "${CMAKE_CURRENT_LIST_DIR}/nam_fixture_main.cpp")
  target_link_libraries(nam_fixture PRIVATE vorn_nam_fixtures)
endif()
