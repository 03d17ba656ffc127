# The VST3 bundle: Vorn.vst3/Contents/x86_64-linux/Vorn.so

juce_add_plugin(Vorn
  PRODUCT_NAME "Vorn"
  COMPANY_NAME "Ferrovane Audio"
  VERSION 1.0.0
  PLUGIN_MANUFACTURER_CODE Tolq
  PLUGIN_CODE Zphr
  FORMATS VST3
  VST3_CATEGORIES Fx Distortion
  IS_SYNTH FALSE
  NEEDS_MIDI_INPUT FALSE
  NEEDS_MIDI_OUTPUT FALSE
  IS_MIDI_EFFECT FALSE
  EDITOR_WANTS_KEYBOARD_FOCUS FALSE
  COPY_PLUGIN_AFTER_BUILD FALSE)

# The entry point is the plug-in's own: it joins the processor to its window.
target_sources(Vorn PRIVATE "${PROJECT_SOURCE_DIR}/editor/PluginEntry.cpp")
target_include_directories(Vorn PRIVATE
  "${VORN_JUCE_MODULES_DIR}"
  "${VORN_JUCE_MODULES_DIR}/juce_audio_processors/format_types/VST3_SDK")
target_compile_definitions(Vorn PUBLIC ${VORN_JUCE_DEFINITIONS})
target_link_libraries(Vorn PRIVATE vorn_editor vorn_processor vorn_juce)
target_link_options(Vorn_VST3 PRIVATE -Wl,--no-undefined)
# FFTW is linked in statically; its symbols stay inside the module, so a host's own FFTW never
# stands in for ours.
target_link_options(Vorn_VST3 PRIVATE "LINKER:--exclude-libs,libfftw3f.a")

set(VORN_VST3_BUNDLE "${CMAKE_BINARY_DIR}/Vorn_artefacts/$<CONFIG>/VST3/Vorn.vst3" CACHE INTERNAL "")
