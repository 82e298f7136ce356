# Benchmarks: built with the project, run by scripts/bench.sh, never by the tests.
find_package (benchmark REQUIRED)

add_executable (TallowbrightBench bench/TallowbrightBench.cpp)
target_link_libraries (TallowbrightBench PRIVATE Tallowbright benchmark::benchmark)
