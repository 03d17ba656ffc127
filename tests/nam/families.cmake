# Tests of the Linear, ConvNet, LSTM, Sequential and slimmable families.
vorn_add_test(NAME nam_linear_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/linear_test.cpp
  LIBS vorn_nam vorn_nam_fixtures)
vorn_add_test(NAME nam_families_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/convnet_lstm_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/composite_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/slimmable_wavenet_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/families_alloc_test.cpp
  LIBS vorn_nam vorn_nam_fixtures
  LABELS asan)
vorn_add_test(NAME nam_families_fuzz_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/families_fuzz_test.cpp
  LIBS vorn_nam vorn_nam_fixtures
  LABELS asan)
vorn_add_test(NAME nam_slimmable_handover_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/slimmable_handover_test.cpp
  LIBS vorn_nam vorn_nam_fixtures
  LABELS tsan)
