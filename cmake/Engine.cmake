# The modulation engine: plain C++17 and the standard library, no JUCE, so it
# can be tested and benchmarked on its own. The tables are generated at build
# time by our own generator. Paths are taken from this file's place, so the
# engine's portable test build (tests/lumen/portable) includes it as well.
get_filename_component(ORVELLA_ROOT "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)

add_executable(orvella_gen_tables "${ORVELLA_ROOT}/tools/gen_tables/GenerateTables.cpp")
target_link_libraries(orvella_gen_tables PRIVATE orvella_warnings)

set(ORVELLA_GENERATED_DIR "${CMAKE_BINARY_DIR}/generated")
set(ORVELLA_TABLES_CPP "${ORVELLA_GENERATED_DIR}/lumen/Resources.cpp")
add_custom_command(
    OUTPUT "${ORVELLA_TABLES_CPP}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${ORVELLA_GENERATED_DIR}/lumen"
    COMMAND orvella_gen_tables "${ORVELLA_TABLES_CPP}"
    DEPENDS orvella_gen_tables
    COMMENT "Generating the engine's lookup tables")

file(GLOB_RECURSE ORVELLA_ENGINE_SOURCES CONFIGURE_DEPENDS
    "${ORVELLA_ROOT}/source/engine/*.cpp" "${ORVELLA_ROOT}/source/engine/*.h"
    "${ORVELLA_ROOT}/source/lumen/*.cpp" "${ORVELLA_ROOT}/source/lumen/*.h"
    "${ORVELLA_ROOT}/source/lumenkit/*.cpp" "${ORVELLA_ROOT}/source/lumenkit/*.h")
add_library(orvella_engine STATIC ${ORVELLA_ENGINE_SOURCES} "${ORVELLA_TABLES_CPP}")
target_include_directories(orvella_engine PUBLIC "${ORVELLA_ROOT}/source")
target_link_libraries(orvella_engine PRIVATE orvella_warnings)
# No trapping lets the compiler turn float selects into vector blends; the
# engine never relies on floating-point exceptions.
target_compile_options(orvella_engine PRIVATE -O3 -ffp-contract=off -fno-trapping-math)
