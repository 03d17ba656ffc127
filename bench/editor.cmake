vorn_add_bench(NAME editor_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/editor_bench.cpp ${CMAKE_CURRENT_LIST_DIR}/fma_peak.cpp LIBS vorn_editor)
