# Cross-compiling for aarch64 Linux with Debian's own cross toolchain
# (crossbuild-essential-arm64) against the arm64 libraries of multiarch
# (dpkg --add-architecture arm64; libssl-dev:arm64 and the like), which live
# in /usr/lib/aarch64-linux-gnu and /usr/include/aarch64-linux-gnu beside the
# build machine's own.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
# glibc's start files and libraries from libc6-dev:arm64, the same version
# and stable updates as the x86_64 build's, not from the cross toolchain's
# own copy (libc6-dev-arm64-cross, built once for the release and not
# updated with it), which the compiler would find first: a static binary
# carries the libc it was linked with.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-B/usr/lib/aarch64-linux-gnu/ -L/usr/lib/aarch64-linux-gnu")
# pkg-config's cross wrapper reads the arm64 .pc files only.
set(PKG_CONFIG_EXECUTABLE aarch64-linux-gnu-pkg-config CACHE FILEPATH "")
# Libraries and headers of the target only; programs of the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu /usr)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
