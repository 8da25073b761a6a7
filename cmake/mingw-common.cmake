# The win32-threads variant of the compilers: the program has one thread
# and so needs no winpthread DLL.
set(CMAKE_C_COMPILER ${BROVELTA_MINGW_TRIPLET}-gcc-win32)
set(CMAKE_CXX_COMPILER ${BROVELTA_MINGW_TRIPLET}-g++-win32)
set(CMAKE_RC_COMPILER ${BROVELTA_MINGW_TRIPLET}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${BROVELTA_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# No DLL that Windows does not ship: libgcc and libstdc++ go into the exe.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++ -static -s")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++ -static -s")
