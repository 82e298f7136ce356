# The signal toolkit and processor rig that the tests, the benchmark and the measuring program share:
# signals, figures read from the output, parameter writes and the processor prepared as a host would.
# No GoogleTest, no display and no JACK in it, so programs that are not tests link it as it is.
add_library (TallowbrightSignalKit STATIC
    tests/support/StageTestSupport.cpp
    tests/support/SignalKit.cpp
    tests/support/ReferenceChain.cpp)
target_link_libraries (TallowbrightSignalKit PUBLIC Tallowbright)

# The desktop application on X and on a private JACK server, for the end-to-end tests and the editor's
# CPU measurement only.
if (TALLOWBRIGHT_BUILD_TESTS OR TALLOWBRIGHT_BUILD_BENCH)
    add_library (TallowbrightDesktopSupport STATIC
        tests/support/DesktopSupport.cpp
        tests/support/JackSupport.cpp)
    target_link_libraries (TallowbrightDesktopSupport PUBLIC TallowbrightSignalKit)
endif ()
