# JUCE's modules, compiled once into one static library that the engine, the
# views, the application, the tests and the benchmarks all link.
add_library(bexmoor_juce STATIC)
target_link_libraries(bexmoor_juce
  PRIVATE
    juce::juce_core
    juce::juce_events
    juce::juce_data_structures
    juce::juce_audio_basics
    juce::juce_audio_formats
    juce::juce_audio_devices
    juce::juce_graphics
    juce::juce_gui_basics
    # The audio-output dialog's device selector; it brings the processors module along.
    juce::juce_audio_processors
    juce::juce_audio_utils
  PUBLIC
    juce::juce_recommended_config_flags
    PkgConfig::BEXMOOR_CODECS
    # Debian's JUCE reads and writes PNG and JPEG through the system libraries.
    juce::pkgconfig_JUCE_IMG_LINUX_DEPS)

target_compile_definitions(bexmoor_juce
  PUBLIC
    JUCE_STANDALONE_APPLICATION=1
    JUCE_USE_MP3AUDIOFORMAT=1
    JUCE_USE_FLAC=1
    JUCE_USE_OGGVORBIS=0
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=1
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_JACK=0
    JUCE_USE_CDREADER=0
    JUCE_USE_CDBURNER=0
    JUCE_MODAL_LOOPS_PERMITTED=1
    JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
  INTERFACE
    $<TARGET_PROPERTY:bexmoor_juce,COMPILE_DEFINITIONS>)

target_include_directories(bexmoor_juce
  INTERFACE $<TARGET_PROPERTY:bexmoor_juce,INCLUDE_DIRECTORIES>)

set_target_properties(bexmoor_juce PROPERTIES
  POSITION_INDEPENDENT_CODE ON
  VISIBILITY_INLINES_HIDDEN ON
  C_VISIBILITY_PRESET hidden
  CXX_VISIBILITY_PRESET hidden)
