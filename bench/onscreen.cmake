# The editor on screen in a host: the built bundle through JUCE's VST3 hosting (the host
# tests' library and fixture), on an X server the bench starts itself.
if(TARGET vorn_juce_host AND TARGET Vorn_VST3)
  vorn_add_bench(NAME onscreen_bench
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/onscreen_bench.cpp ${CMAKE_CURRENT_LIST_DIR}/fma_peak.cpp
            ${PROJECT_SOURCE_DIR}/tests/host/HostFixture.cpp
    LIBS vorn_juce_host)
  if(TARGET onscreen_bench)
    add_dependencies(onscreen_bench Vorn_VST3)
    target_include_directories(onscreen_bench PRIVATE "${PROJECT_SOURCE_DIR}" "${PROJECT_SOURCE_DIR}/tests/common")
    target_compile_definitions(onscreen_bench PRIVATE
      VORN_BUNDLE_PATH="$<TARGET_FILE_DIR:Vorn_VST3>/../.."
      VORN_BENCH_SETTINGS_FOLDER="${CMAKE_BINARY_DIR}/bench-settings/onscreen_bench")
  endif()
endif()
