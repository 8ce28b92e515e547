# The plug-in. Its shared-code target (OrvellaLumen) is the static library holding
# the plug-in's own code and the JUCE modules, and links the kit (cmake/Kit.cmake);
# the VST3, LV2 and Standalone targets, the tests, the benchmarks and the tools all
# link it.
set(ORVELLA_LV2_URI "https://tolvar.music/plugins/orvella-lumen")

# File names carry no blank (bundles, the app, the .so files); hosts still show
# "orvella lumen", and the VST3 class id (from the two codes) and the LV2 URI stay.
juce_add_plugin(OrvellaLumen
    PRODUCT_NAME "orvella-lumen"
    PLUGIN_NAME "orvella lumen"
    VERSION "${PROJECT_VERSION}"
    COMPANY_NAME "tolvar.music"
    COMPANY_WEBSITE "https://tolvar.music"
    BUNDLE_ID "music.tolvar.orvella-lumen"
    PLUGIN_MANUFACTURER_CODE Tolv
    PLUGIN_CODE OrvL
    FORMATS VST3 LV2 Standalone
    LV2URI "${ORVELLA_LV2_URI}"
    IS_SYNTH FALSE
    NEEDS_MIDI_INPUT FALSE
    NEEDS_MIDI_OUTPUT FALSE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS TRUE
    COPY_PLUGIN_AFTER_BUILD FALSE
    VST3_CATEGORIES Fx Modulation
    DESCRIPTION "stereo modulation effect")

file(GLOB ORVELLA_PLUGIN_SOURCES CONFIGURE_DEPENDS source/*.cpp source/*.h)
target_sources(OrvellaLumen PRIVATE ${ORVELLA_PLUGIN_SOURCES})
target_include_directories(OrvellaLumen PUBLIC "${CMAKE_SOURCE_DIR}" "${CMAKE_SOURCE_DIR}/source")

# Debian's JUCE ignores LV2URI and falls back to the product name.
target_compile_definitions(OrvellaLumen PUBLIC
    "JucePlugin_LV2URI=\"${ORVELLA_LV2_URI}\""
    # the plug-in's key in the maker's version list (kit/updates)
    "TOLVAR_PRODUCT_KEY=\"orvella\""
    JUCE_WEB_BROWSER=0
    JUCE_JACK=1
    JUCE_USE_CURL=1
    JUCE_LOAD_CURL_SYMBOLS_LAZILY=1
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_USE_FLAC=1
    JUCE_INCLUDE_FLAC_CODE=0
    JUCE_USE_OGGVORBIS=0
    JUCE_USE_MP3AUDIOFORMAT=0
    JUCE_USE_LAME_AUDIO_FORMAT=0
    JUCE_USE_WINDOWS_MEDIA_FORMAT=0
    JUCE_INCLUDE_PNGLIB_CODE=0
    JUCE_INCLUDE_JPEGLIB_CODE=0
    JUCE_INCLUDE_ZLIB_CODE=0
    JUCE_MODAL_LOOPS_PERMITTED=1)

target_link_libraries(OrvellaLumen
    PRIVATE
        juce::juce_audio_utils
        juce::juce_audio_processors
    PUBLIC
        tolvar_kit
        orvella_engine
        PkgConfig::ORVELLA_SYSTEM_LIBS
        juce::juce_recommended_config_flags)

# Our own code gets the warning set; the JUCE module sources compiled into the
# same target do not, and JUCE's headers count as system headers for it.
list(JOIN ORVELLA_WARNING_FLAGS ";" ORVELLA_WARNING_LIST)
set_source_files_properties(${ORVELLA_PLUGIN_SOURCES}
    PROPERTIES COMPILE_OPTIONS "-isystem;${JUCE_MODULES_DIR};${ORVELLA_WARNING_LIST}")

# The audio path's block loops: without trapping math the compiler may turn
# float selects (clamps, peaks) into vector min/max. Never fast-math.
set_property(SOURCE
        "${CMAKE_SOURCE_DIR}/source/RateBridge.cpp"
        "${CMAKE_SOURCE_DIR}/source/EngineCallback.cpp"
        "${CMAKE_SOURCE_DIR}/source/PluginProcessor.cpp"
        "${CMAKE_SOURCE_DIR}/source/OutputStage.cpp"
    APPEND PROPERTY COMPILE_OPTIONS -fno-trapping-math)

# What tests, benchmarks and tools link to use the plug-in's code: the shared-code
# library plus the module headers and settings it was compiled with, without
# compiling any JUCE module a second time.
add_library(orvella_plugin_lib INTERFACE)
target_link_libraries(orvella_plugin_lib INTERFACE OrvellaLumen)
target_include_directories(orvella_plugin_lib INTERFACE
    $<TARGET_PROPERTY:OrvellaLumen,INCLUDE_DIRECTORIES>)
target_compile_definitions(orvella_plugin_lib INTERFACE
    $<TARGET_PROPERTY:OrvellaLumen,COMPILE_DEFINITIONS>)

# The LV2 entry point of our own (source/lv2/Lv2Entry.cpp) repairs host options
# before JUCE's wrapper, whose entry is renamed for it.
target_sources(OrvellaLumen_LV2 PRIVATE "${CMAKE_SOURCE_DIR}/source/lv2/Lv2Entry.cpp")
set_property(SOURCE "${JUCE_MODULES_DIR}/juce_audio_plugin_client/juce_audio_plugin_client_LV2.cpp"
    APPEND PROPERTY COMPILE_DEFINITIONS lv2_descriptor=juceLv2Descriptor)
