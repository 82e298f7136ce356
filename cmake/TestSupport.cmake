# The signal toolkit, processor fixtures and desktop/JACK helpers, shared by the tests and the benchmark.
add_library (TallowbrightTestSupport STATIC tests/support/TestSupport.cpp)
target_include_directories (TallowbrightTestSupport PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}/tests/support")
target_link_libraries (TallowbrightTestSupport PUBLIC Tallowbright)
