// The C library's own calls, past the ones this library puts in front of
// them: the camera uses these on its own descriptors and mappings, so it
// never answers itself.
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace webcam::libc {

int Close(int fd);
void* Mmap(void* addr, std::size_t length, int prot, int flags, int fd, off_t offset);
int Munmap(void* addr, std::size_t length);

}  // namespace webcam::libc
