vorn_add_bench(NAME nam_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/nam_bench.cpp ${CMAKE_CURRENT_LIST_DIR}/FmaPeak.cpp LIBS vorn_nam vorn_nam_fixtures)
vorn_add_bench(NAME nam_families_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/nam_families_bench.cpp LIBS vorn_nam vorn_nam_fixtures)
