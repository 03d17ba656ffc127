# JUCE is compiled once, from its module sources, into the static library vorn_juce.
# Every JUCE-using library links it PUBLIC and so sees the same headers and settings;
# the plug-in's VST3 wrapper is compiled by juce_add_plugin against the same settings.

find_package(PkgConfig REQUIRED)
# Debian's JUCE leaves its bundled codecs out: the system ones must be linked.
pkg_check_modules(VORN_SYSTEM_LIBS REQUIRED IMPORTED_TARGET
  flac vorbis vorbisenc vorbisfile ogg libpng libjpeg zlib freetype2)

get_target_property(VORN_JUCE_SYSTEM_MODULES_DIR juce::juce_core INTERFACE_JUCE_MODULE_PATH)
include(VornJucePatches)

set(VORN_JUCE_MODULES
  juce_core juce_events juce_data_structures juce_graphics juce_gui_basics juce_gui_extra
  juce_audio_basics juce_audio_formats juce_audio_processors juce_dsp)

# Settings shared by every translation unit that includes JUCE headers.
set(VORN_JUCE_DEFINITIONS
  JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
  $<IF:$<CONFIG:Debug>,DEBUG=1 _DEBUG=1,NDEBUG=1 _NDEBUG=1>
  LINUX=1
  JUCE_WEB_BROWSER=0
  JUCE_USE_CURL=0
  JUCE_DISPLAY_SPLASH_SCREEN=0
  JUCE_REPORT_APP_USAGE=0
  JUCE_VST3_CAN_REPLACE_VST2=0
  JUCE_STRICT_REFCOUNTEDPOINTER=1
  JUCE_SILENCE_XCODE_15_LINKER_WARNING=1
  JUCE_USE_FLAC=1
  JUCE_USE_OGGVORBIS=1)

# Builds a static JUCE library from the module sources in modules_dir. HIDDEN compiles it
# with hidden symbols, for a copy that lives inside a module and must not be seen by its host.
function(vorn_add_juce_library name modules_dir)
  cmake_parse_arguments(J "HIDDEN" "" "DEFINITIONS" ${ARGN})
  add_library(${name} STATIC)
  foreach(module IN LISTS VORN_JUCE_MODULES)
    file(GLOB module_sources "${modules_dir}/${module}/${module}*.cpp")
    target_sources(${name} PRIVATE ${module_sources})
    if(VORN_JUCE_PATCH_STAMP AND modules_dir STREQUAL VORN_JUCE_MODULES_DIR)
      set_source_files_properties(${module_sources} PROPERTIES OBJECT_DEPENDS "${VORN_JUCE_PATCH_STAMP}")
    endif()
    target_compile_definitions(${name} PUBLIC JUCE_MODULE_AVAILABLE_${module}=1)
  endforeach()
  target_include_directories(${name} SYSTEM PUBLIC "${modules_dir}"
    "${modules_dir}/juce_audio_processors/format_types/VST3_SDK")
  target_compile_definitions(${name} PUBLIC ${VORN_JUCE_DEFINITIONS} ${J_DEFINITIONS})
  target_compile_options(${name} PRIVATE -w)
  target_link_libraries(${name} PUBLIC PkgConfig::VORN_SYSTEM_LIBS Threads::Threads ${CMAKE_DL_LIBS} rt)
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  if(J_HIDDEN)
    set_target_properties(${name} PROPERTIES
      C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  endif()
endfunction()

# The plug-in's own JUCE: a host may carry another JUCE of its own, and the two must never
# meet through the dynamic linker.
vorn_add_juce_library(vorn_juce "${VORN_JUCE_MODULES_DIR}" HIDDEN)
