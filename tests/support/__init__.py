"""What the Python tests, the benchmarks (bench/) and tools/ share: the fake
API service and its harness, the network namespace of the direct route, real
origins and proxies from Debian's packages, the fault relay, and the helpers
of the end-to-end tests. Imported as `support` with the tests directory on
PYTHONPATH (ctest and the Makefile set it)."""
