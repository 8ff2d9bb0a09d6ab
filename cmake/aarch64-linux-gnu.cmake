# Cross-builds for AArch64 with Debian's cross compilers against the arm64
# libraries of the same system (multiarch: libpng-dev:arm64,
# libgtest-dev:arm64, ...), and runs what it builds under qemu-user:
#     cmake -S . -B build/aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

# Libraries and their CMake packages from the arm64 multiarch folders, never
# the host's; programs (the code generators, cmake itself) from the host.
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_IGNORE_PREFIX_PATH /usr/lib/x86_64-linux-gnu)
set(CMAKE_IGNORE_PATH /usr/lib/x86_64-linux-gnu /usr/lib/x86_64-linux-gnu/cmake)

# The test programs run under the emulator with the arm64 dynamic loader and
# C library of the multiarch system (the ones libpng:arm64 and the rest
# link), not with -L /usr/aarch64-linux-gnu: that folder's loader belongs to
# the cross toolchain's own copy of the C library, of another build, and a
# program that mixes the two hangs in every child it forks.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64)
