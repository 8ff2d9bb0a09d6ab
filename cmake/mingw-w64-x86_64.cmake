# Cross-builds the Windows edition (x86-64) with Debian's mingw-w64, the
# compiler of the posix thread model (std::thread, std::jthread), linked
# statically, so that mandelview.exe needs nothing beside the system's own
# libraries; and runs what it builds under wine:
#     cmake -S . -B build/windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
# Every program run under the emulator (the tests, the icons' drawing) uses a
# wine prefix of the build folder's own (wine-prefix/), made on its first use,
# and prints nothing of wine's own on stderr.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

# Libraries and headers of the cross toolchain's own folder (the system's
# import libraries, zlib's libz-mingw-w64-dev), never the host's; programs
# from the host.
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The C and C++ runtimes, the threads library and zlib inside the program:
# the static libraries, never the import libraries of their DLLs (the
# platform's own files would put libz.dll.a first).
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(ZLIB_USE_STATIC_LIBS ON)

set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run)
