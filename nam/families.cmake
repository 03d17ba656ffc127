# Model families beyond WaveNet (included by nam/CMakeLists.txt).
target_sources(vorn_nam PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/linear/linear.cpp
  ${CMAKE_CURRENT_LIST_DIR}/linear/linear_fft.cpp
  ${CMAKE_CURRENT_LIST_DIR}/convnet/convnet.cpp
  ${CMAKE_CURRENT_LIST_DIR}/lstm/lstm.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sequential/sequential.cpp
  ${CMAKE_CURRENT_LIST_DIR}/container/container.cpp)
target_sources(vorn_nam PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/slimmable_wavenet/slimmable_wavenet.cpp)
