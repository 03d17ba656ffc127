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

# The module shows a host its VST3 entry points and nothing else. A host that exports its
# own JUCE would otherwise have the plug-in's JUCE calls bound to that copy (another version,
# other settings) and hang while it creates the plug-in. Everything in the module is compiled
# with hidden symbols, and the version script hides what the C++ runtime's headers still
# mark as visible (template instances, inline statics).
set_target_properties(vorn_nam vorn_capture vorn_vocabulary vorn_rig vorn_processor vorn_editor Vorn Vorn_VST3 PROPERTIES
  C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
set(vorn_exports "${CMAKE_CURRENT_LIST_DIR}/VornPlugin.exports")
target_link_options(Vorn_VST3 PRIVATE "-Wl,--version-script=${vorn_exports}")
set_property(TARGET Vorn_VST3 APPEND PROPERTY LINK_DEPENDS "${vorn_exports}")

set(VORN_VST3_BUNDLE "${CMAKE_BINARY_DIR}/Vorn_artefacts/$<CONFIG>/VST3/Vorn.vst3" CACHE INTERNAL "")
