# Cross-compiles for 64-bit ARM Linux with Debian's g++-aarch64-linux-gnu, against the arm64
# packages of Debian's multiarch (zlib1g-dev:arm64 and the others, which tests/install-deps.sh
# installs): their headers and libraries stand in /usr/include and /usr/lib/aarch64-linux-gnu,
# which the compiler searches, and CMake finds them there through the compiler's library
# architecture. What runs the built programs on the build machine is the build's choice: the
# linux-arm64 preset names qemu-user.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# The cross toolchain's own root first, then the machine's root for the multiarch packages; the
# build machine's programs (wit, dolphin-tool, Python) run natively.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config, which FindOpenSSL asks first, reads the arm64 packages' files, not this machine's.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
