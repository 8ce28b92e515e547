# The maker's kit (kit/): JUCE-based code shared by every tolvar.music plug-in,
# as a static library of its own. It sees only kit/ and JUCE's module headers,
# so nothing under kit/ can include the plug-in's code. It compiles with the same
# definitions as the plug-in's shared code (so both agree on every JUCE class's
# layout) but compiles no JUCE module itself: the module code lives once, in
# OrvellaLumen, which the kit names as a link-only dependency.

# The two typefaces, embedded under the resource names the theme loads. The
# system fonts are copied under those names at configure time because the
# resource names come from the file names.
set(TOLVAR_SANS_SOURCE "/usr/share/fonts/opentype/inter/Inter-Regular.otf"
    CACHE FILEPATH "Regular sans-serif font embedded as TolvarSans")
set(TOLVAR_SERIF_SOURCE "/usr/share/fonts/opentype/ebgaramond/EBGaramond12-Italic.otf"
    CACHE FILEPATH "Italic serif font embedded as TolvarSerifItalic")
foreach(font TOLVAR_SANS_SOURCE TOLVAR_SERIF_SOURCE)
    if(NOT EXISTS "${${font}}")
        message(FATAL_ERROR "${${font}} is missing: install fonts-inter and fonts-ebgaramond "
                            "(scripts/install-deps.sh)")
    endif()
endforeach()
set(TOLVAR_FONT_DIR "${CMAKE_BINARY_DIR}/kit-fonts")
configure_file("${TOLVAR_SANS_SOURCE}" "${TOLVAR_FONT_DIR}/TolvarSans.ttf" COPYONLY)
configure_file("${TOLVAR_SERIF_SOURCE}" "${TOLVAR_FONT_DIR}/TolvarSerifItalic.ttf" COPYONLY)
juce_add_binary_data(tolvar_kit_fonts
    NAMESPACE BinaryData
    HEADER_NAME BinaryData.h
    SOURCES "${TOLVAR_FONT_DIR}/TolvarSans.ttf" "${TOLVAR_FONT_DIR}/TolvarSerifItalic.ttf")

# The patches shipped inside the program (read by patches/PresetStore), in a
# namespace of their own.
juce_add_binary_data(orvella_factory_patches
    NAMESPACE FactoryPatches
    HEADER_NAME FactoryPatches.h
    SOURCES "${CMAKE_SOURCE_DIR}/resources/patches/ghent.patch" "${CMAKE_SOURCE_DIR}/resources/patches/trieste.patch")

file(GLOB_RECURSE TOLVAR_KIT_SOURCES CONFIGURE_DEPENDS kit/*.cpp kit/*.h)
add_library(tolvar_kit STATIC ${TOLVAR_KIT_SOURCES})
target_include_directories(tolvar_kit PUBLIC "${CMAKE_SOURCE_DIR}/kit")
target_include_directories(tolvar_kit SYSTEM PRIVATE "${JUCE_MODULES_DIR}")
target_compile_definitions(tolvar_kit PRIVATE $<TARGET_PROPERTY:OrvellaLumen,COMPILE_DEFINITIONS>)
target_compile_options(tolvar_kit PRIVATE ${ORVELLA_WARNING_FLAGS})
# Hidden like the plug-in's own code, so a host that loads several of the maker's
# plug-ins never binds one plug-in's kit (or JUCE inlines) to another's.
set_target_properties(tolvar_kit tolvar_kit_fonts PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
target_link_libraries(tolvar_kit
    PRIVATE
        tolvar_kit_fonts
        orvella_factory_patches
        juce::juce_recommended_config_flags
    INTERFACE
        $<LINK_ONLY:OrvellaLumen>)

# Block loops of the audio path: without trapping math the compiler may turn
# float selects (clamps, peaks) into vector min/max. Never fast-math.
set_property(SOURCE
        "${CMAKE_SOURCE_DIR}/kit/dsp/Glide.cpp"
        "${CMAKE_SOURCE_DIR}/kit/lfo/Bank.cpp"
    APPEND PROPERTY COMPILE_OPTIONS -fno-trapping-math)
