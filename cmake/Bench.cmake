# Benchmarks: built with the project, run by scripts/bench.sh, never by the tests.
