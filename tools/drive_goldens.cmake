# Drive and amp golden renders: a library shared by the rig tests and the generator tool.
add_library(vorn_drive_goldens STATIC "${CMAKE_CURRENT_LIST_DIR}/drive_goldens.cpp")
target_include_directories(vorn_drive_goldens PUBLIC "${CMAKE_CURRENT_LIST_DIR}")
# The bare parameter-tree processor of the tests, header only.
target_include_directories(vorn_drive_goldens PRIVATE "${PROJECT_SOURCE_DIR}/tests/common")
target_link_libraries(vorn_drive_goldens PUBLIC vorn_processor)

if(NOT VORN_SANITIZE)
  add_executable(drive_goldens "${CMAKE_CURRENT_LIST_DIR}/drive_goldens_main.cpp")
  target_link_libraries(drive_goldens PRIVATE vorn_drive_goldens)
endif()
