# Sanitized builds of the test programs, each in a build folder of its own (the
# Makefile's test target drives them). ORVELLA_SANITIZE picks one:
#   address  AddressSanitizer with UndefinedBehaviorSanitizer. Under clang the
#            code is also instrumented for libFuzzer, so the same build links the
#            fuzz targets (tests/fuzz) without compiling JUCE once more.
#   thread   ThreadSanitizer.
# Every report ends the program with a failure, so a test run has zero reports
# or fails.
set(ORVELLA_FUZZ OFF)
if(ORVELLA_SANITIZE STREQUAL "address")
    set(ORVELLA_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=undefined)
    if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        list(APPEND ORVELLA_SANITIZER_FLAGS -fsanitize=fuzzer-no-link)
        set(ORVELLA_FUZZ ON)
    endif()
elseif(ORVELLA_SANITIZE STREQUAL "thread")
    set(ORVELLA_SANITIZER_FLAGS -fsanitize=thread)
elseif(NOT ORVELLA_SANITIZE STREQUAL "")
    message(FATAL_ERROR "ORVELLA_SANITIZE is \"address\", \"thread\" or empty, not \"${ORVELLA_SANITIZE}\"")
endif()

if(ORVELLA_SANITIZER_FLAGS)
    add_compile_options(${ORVELLA_SANITIZER_FLAGS} -fno-omit-frame-pointer -g)
    add_link_options(${ORVELLA_SANITIZER_FLAGS})
endif()
