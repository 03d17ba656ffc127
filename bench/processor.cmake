vorn_add_bench(NAME processor_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/processor_bench.cpp ${CMAKE_CURRENT_LIST_DIR}/fma_peak.cpp LIBS vorn_processor vorn_nam_fixtures)
