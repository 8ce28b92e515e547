# The modulation engine: plain C++17 and the standard library, no JUCE, so it
# can be tested and benchmarked on its own. The tables are generated at build
# time by our own generator.
add_executable(orvella_gen_tables tools/gen_tables/GenerateTables.cpp)
target_link_libraries(orvella_gen_tables PRIVATE orvella_warnings)

set(ORVELLA_GENERATED_DIR "${CMAKE_BINARY_DIR}/generated")
set(ORVELLA_TABLES_CPP "${ORVELLA_GENERATED_DIR}/lumen/Resources.cpp")
add_custom_command(
    OUTPUT "${ORVELLA_TABLES_CPP}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${ORVELLA_GENERATED_DIR}/lumen"
    COMMAND orvella_gen_tables "${ORVELLA_TABLES_CPP}"
    DEPENDS orvella_gen_tables
    COMMENT "Generating the engine's lookup tables")

file(GLOB_RECURSE ORVELLA_ENGINE_SOURCES CONFIGURE_DEPENDS source/engine/*.cpp source/engine/*.h
    source/lumen/*.cpp source/lumen/*.h source/lumenkit/*.cpp source/lumenkit/*.h)
add_library(orvella_engine STATIC ${ORVELLA_ENGINE_SOURCES} "${ORVELLA_TABLES_CPP}")
target_include_directories(orvella_engine PUBLIC "${CMAKE_SOURCE_DIR}/source")
target_link_libraries(orvella_engine PRIVATE orvella_warnings)
# No trapping lets the compiler turn float selects into vector blends; the
# engine never relies on floating-point exceptions.
target_compile_options(orvella_engine PRIVATE -O3 -ffp-contract=off -fno-trapping-math)
