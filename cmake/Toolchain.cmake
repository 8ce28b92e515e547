# Compiler cache, hidden symbols and the warning set applied to our own code only.
find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
    set(CMAKE_C_COMPILER_LAUNCHER "${CCACHE_PROGRAM}")
    set(CMAKE_CXX_COMPILER_LAUNCHER "${CCACHE_PROGRAM}")
endif()

# Every library of ours keeps its symbols to itself: the plug-in bundles link
# them, and a bundle must not offer the engine's names to the host process.
set(CMAKE_C_VISIBILITY_PRESET hidden)
set(CMAKE_CXX_VISIBILITY_PRESET hidden)
set(CMAKE_VISIBILITY_INLINES_HIDDEN ON)

# JUCE's recommended warning flags for GCC and Clang.
set(ORVELLA_WARNING_FLAGS
    -Wall -Wextra -Wpedantic -Wstrict-aliasing -Wuninitialized
    -Wunused-parameter -Wsign-compare -Wsign-conversion -Wunreachable-code
    -Wcast-align -Wno-implicit-fallthrough -Wno-maybe-uninitialized
    -Wno-ignored-qualifiers -Wswitch-enum -Wredundant-decls
    -Wno-strict-overflow -Wshadow
    -Woverloaded-virtual -Wreorder -Wzero-as-null-pointer-constant)
if(ORVELLA_WERROR)
    list(APPEND ORVELLA_WARNING_FLAGS -Werror)
endif()

add_library(orvella_warnings INTERFACE)
target_compile_options(orvella_warnings INTERFACE ${ORVELLA_WARNING_FLAGS})
