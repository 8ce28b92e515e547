# Configures, builds and runs the portable engine tests (see CMakeLists.txt
# beside this file), after checking that the engine's SSE path compiles with the
# same compiler too. Called by ctest with SOURCE, BINARY, COMPILER, SANITIZE and JOBS.
get_filename_component(root "${SOURCE}/../../.." ABSOLUTE)
file(GLOB_RECURSE engine_sources "${root}/source/engine/*.cpp" "${root}/source/lumen/*.cpp" "${root}/source/lumenkit/*.cpp")
execute_process(COMMAND "${COMPILER}" -std=c++17 -fsyntax-only -Wall -Wextra -Werror "-I${root}/source" ${engine_sources}
                RESULT_VARIABLE result)
if(result)
    message(FATAL_ERROR "the engine's SSE path does not compile with ${COMPILER}")
endif()
execute_process(
    COMMAND "${CMAKE_COMMAND}" -S "${SOURCE}" -B "${BINARY}" -DCMAKE_BUILD_TYPE=Release
            "-DCMAKE_CXX_COMPILER=${COMPILER}" "-DORVELLA_SANITIZE=${SANITIZE}" -DORVELLA_WERROR=ON
    RESULT_VARIABLE result)
if(result)
    message(FATAL_ERROR "configuring the portable engine build failed")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" --build "${BINARY}" -j${JOBS} RESULT_VARIABLE result)
if(result)
    message(FATAL_ERROR "building the portable engine failed")
endif()
execute_process(COMMAND "${BINARY}/engine_tests_portable" --gtest_brief=1 RESULT_VARIABLE result)
if(result)
    message(FATAL_ERROR "portable engine tests failed")
endif()
