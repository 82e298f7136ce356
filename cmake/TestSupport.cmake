# What the tests and the benchmark share: the signal toolkit, processor fixtures, and the desktop
# application on X and on a private JACK server. No GoogleTest in it, so the benchmark links it as it is.
add_library (TallowbrightTestSupport STATIC
    tests/support/DesktopSupport.cpp
    tests/support/JackSupport.cpp
    tests/support/StageTestSupport.cpp
    tests/support/TestSupport.cpp)
target_link_libraries (TallowbrightTestSupport PUBLIC Tallowbright)
