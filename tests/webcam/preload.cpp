// The system calls the program makes on a camera, answered by ours for the
// one path BROVELTA_TEST_WEBCAM names and handed on to libc for everything
// else. Loaded with LD_PRELOAD into the unmodified program.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>

#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "camera.h"
#include "libc_next.h"

namespace {

webcam::Camera* g_camera = nullptr;  // set once, before main
std::string* g_path = nullptr;

template <typename F>
F Next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

__attribute__((constructor)) void Start() {
  const char* text = std::getenv("BROVELTA_TEST_WEBCAM");
  if (!text) return;
  std::string error;
  auto options = webcam::ParseOptions(text, &error);
  if (!options) {
    std::fprintf(stderr, "test webcam: BROVELTA_TEST_WEBCAM %s\n", error.c_str());
    return;
  }
  g_path = new std::string(options->path);
  g_camera = new webcam::Camera(std::move(*options));
}

// The camera is plugged in while a file is at its path, as a device node is
// there while its USB camera is; without one, open() goes on to libc and
// fails as it does for a node that is gone.
bool IsCamera(const char* path) {
  return g_camera && path && *g_path == path && ::access(path, F_OK) == 0;
}

bool Ours(int fd) { return g_camera && fd >= 0 && g_camera->Owns(fd); }

mode_t ModeOf(int flags, va_list args) {
  return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? mode_t(va_arg(args, int)) : 0;
}

}  // namespace

namespace webcam::libc {

int Close(int fd) {
  static auto real = Next<int (*)(int)>("close");
  return real(fd);
}

void* Mmap(void* addr, std::size_t length, int prot, int flags, int fd, off_t offset) {
  static auto real = Next<void* (*)(void*, size_t, int, int, int, off_t)>("mmap");
  return real(addr, length, prot, flags, fd, offset);
}

int Munmap(void* addr, std::size_t length) {
  static auto real = Next<int (*)(void*, size_t)>("munmap");
  return real(addr, length);
}

}  // namespace webcam::libc

extern "C" {

int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeOf(flags, args);
  va_end(args);
  if (IsCamera(path)) return g_camera->Open(flags);
  static auto real = Next<int (*)(const char*, int, ...)>("open");
  return real(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeOf(flags, args);
  va_end(args);
  if (IsCamera(path)) return g_camera->Open(flags);
  static auto real = Next<int (*)(const char*, int, ...)>("open64");
  return real(path, flags, mode);
}

int openat(int dir, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeOf(flags, args);
  va_end(args);
  if (IsCamera(path)) return g_camera->Open(flags);
  static auto real = Next<int (*)(int, const char*, int, ...)>("openat");
  return real(dir, path, flags, mode);
}

int openat64(int dir, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeOf(flags, args);
  va_end(args);
  if (IsCamera(path)) return g_camera->Open(flags);
  static auto real = Next<int (*)(int, const char*, int, ...)>("openat64");
  return real(dir, path, flags, mode);
}

// What open() becomes under _FORTIFY_SOURCE.
int __open_2(const char* path, int flags) {
  if (IsCamera(path)) return g_camera->Open(flags);
  static auto real = Next<int (*)(const char*, int)>("__open_2");
  return real(path, flags);
}

int __open64_2(const char* path, int flags) {
  if (IsCamera(path)) return g_camera->Open(flags);
  static auto real = Next<int (*)(const char*, int)>("__open64_2");
  return real(path, flags);
}

int close(int fd) {
  if (Ours(fd)) return g_camera->Close(fd);
  return webcam::libc::Close(fd);
}

// uvcvideo offers no read() I/O; anything that reads the node (a file
// dialog sniffing its type) is told so rather than left waiting.
ssize_t read(int fd, void* buffer, size_t count) {
  if (Ours(fd)) {
    errno = EINVAL;
    return -1;
  }
  static auto real = Next<ssize_t (*)(int, void*, size_t)>("read");
  return real(fd, buffer, count);
}

int ioctl(int fd, unsigned long request, ...) {
  va_list args;
  va_start(args, request);
  void* arg = va_arg(args, void*);
  va_end(args);
  if (Ours(fd)) return g_camera->Ioctl(fd, request, arg);
  static auto real = Next<int (*)(int, unsigned long, ...)>("ioctl");
  return real(fd, request, arg);
}

void* mmap(void* addr, size_t length, int prot, int flags, int fd, off_t offset) {
  if (Ours(fd)) return g_camera->Mmap(fd, length, prot, flags, offset);
  return webcam::libc::Mmap(addr, length, prot, flags, fd, offset);
}

void* mmap64(void* addr, size_t length, int prot, int flags, int fd, off64_t offset) {
  if (Ours(fd)) return g_camera->Mmap(fd, length, prot, flags, offset);
  static auto real = Next<void* (*)(void*, size_t, int, int, int, off64_t)>("mmap64");
  return real(addr, length, prot, flags, fd, offset);
}

int munmap(void* addr, size_t length) {
  if (g_camera) g_camera->Unmapped(addr);
  return webcam::libc::Munmap(addr, length);
}

}  // extern "C"
