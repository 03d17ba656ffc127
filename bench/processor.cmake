vorn_add_bench(NAME processor_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/processor_bench.cpp LIBS vorn_core vorn_nam_fixtures)
