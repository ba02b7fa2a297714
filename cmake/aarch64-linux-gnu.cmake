# Cross build for arm64 Linux with Debian's cross compiler and its multiarch packages (Qt's arm64
# development files beside the machine's own). Test programs run under qemu's user-mode emulator.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
# Multiarch keeps the arm64 libraries and CMake packages in /usr/lib/aarch64-linux-gnu; headers
# that are the same for every architecture stay in /usr/include. Programs (moc, rcc) are the
# machine's own.
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu /usr)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# They run on multiarch's arm64 C library and loader (/lib/ld-linux-aarch64.so.1), as on an arm64
# Debian. Not with -L /usr/aarch64-linux-gnu: that pairs the cross compiler's loader with multiarch's
# libc.so.6 (the machine's ld.so.cache finds it), two builds of the C library that disagree on the
# loader's private data, and a program's first std::thread then spins forever in pthread_create.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64)
