# Builds with clang and LLVM's C++ standard library, libc++ (Debian's libc++-dev and
# libc++abi-dev), the library macOS and the BSDs use, so that code which leans on GNU's libstdc++
# shows here. The standard library is the toolchain's: every C++ object and link of the build
# takes it, GoogleTest too, which the build compiles from /usr/src/googletest (Debian's libgtest
# is built against libstdc++).
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_CXX_FLAGS_INIT -stdlib=libc++)
foreach(kind IN ITEMS EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT -stdlib=libc++)
endforeach()
