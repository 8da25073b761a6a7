// A slow disk for the end-to-end tests: a FUSE file system that passes every
// call through to a folder and makes writes wait as slow media do. Either a
// write stalls for a while once every so many bytes (a USB stick or an SD
// card flushing, a network share that hiccups), or writes go no faster than
// a given rate (a disk slower than the stream).
//   slow_disk SOURCE MOUNTPOINT -f [-o stall_every=BYTES,stall_ms=MS] [-o rate=BYTES_PER_S]
// Every stall is logged to stderr with its start on CLOCK_MONOTONIC.
#define FUSE_USE_VERSION 31
#define _GNU_SOURCE

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fuse.h>
#include <limits.h>
#include <pthread.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

struct options {
  const char* stall_every;
  const char* stall_ms;
  const char* rate;
};
static struct options opts;
static const struct fuse_opt option_spec[] = {
    {"stall_every=%s", offsetof(struct options, stall_every), 0},
    {"stall_ms=%s", offsetof(struct options, stall_ms), 0},
    {"rate=%s", offsetof(struct options, rate), 0},
    FUSE_OPT_END};

static char source[PATH_MAX];
static uint64_t stall_every, stall_ms, rate;
static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static uint64_t since_stall;  // bytes written since the last stall
static double rate_free_at;   // when the rate-limited disk is free again

static double now_s(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

static void sleep_s(double s) {
  if (s <= 0) return;
  struct timespec t = {(time_t)s, (long)((s - (double)(time_t)s) * 1e9)};
  while (nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}

// Held in the calling write, as the kernel holds a writer on slow media.
static void slow_down(size_t bytes) {
  double wait = 0;
  pthread_mutex_lock(&lock);
  if (stall_every) {
    since_stall += bytes;
    if (since_stall >= stall_every) {
      since_stall = 0;
      wait = (double)stall_ms / 1e3;
      fprintf(stderr, "stall %.6f %.3f\n", now_s(), wait);
    }
  }
  if (rate) {
    const double start = rate_free_at > now_s() ? rate_free_at : now_s();
    rate_free_at = start + (double)bytes / (double)rate;
    wait = rate_free_at - now_s();
  }
  pthread_mutex_unlock(&lock);
  sleep_s(wait);
}

static void real_path(char* out, const char* path) { snprintf(out, PATH_MAX, "%s%s", source, path); }

#define PATH_OF(p) \
  char real[PATH_MAX]; \
  real_path(real, p)

static int fs_getattr(const char* path, struct stat* st, struct fuse_file_info* fi) {
  if (fi) return fstat((int)fi->fh, st) == 0 ? 0 : -errno;
  PATH_OF(path);
  return lstat(real, st) == 0 ? 0 : -errno;
}

static int fs_readdir(const char* path, void* buf, fuse_fill_dir_t fill, off_t off, struct fuse_file_info* fi,
                      enum fuse_readdir_flags flags) {
  (void)off, (void)fi, (void)flags;
  PATH_OF(path);
  DIR* d = opendir(real);
  if (!d) return -errno;
  struct dirent* e;
  while ((e = readdir(d))) {
    struct stat st = {0};
    st.st_ino = e->d_ino;
    st.st_mode = (mode_t)(e->d_type << 12);
    if (fill(buf, e->d_name, &st, 0, 0)) break;
  }
  closedir(d);
  return 0;
}

static int fs_open(const char* path, struct fuse_file_info* fi) {
  PATH_OF(path);
  const int fd = open(real, fi->flags);
  if (fd < 0) return -errno;
  fi->fh = (uint64_t)fd;
  return 0;
}

static int fs_create(const char* path, mode_t mode, struct fuse_file_info* fi) {
  PATH_OF(path);
  const int fd = open(real, fi->flags, mode);
  if (fd < 0) return -errno;
  fi->fh = (uint64_t)fd;
  return 0;
}

static int fs_read(const char* path, char* buf, size_t size, off_t off, struct fuse_file_info* fi) {
  (void)path;
  const ssize_t n = pread((int)fi->fh, buf, size, off);
  return n < 0 ? -errno : (int)n;
}

static int fs_write(const char* path, const char* buf, size_t size, off_t off, struct fuse_file_info* fi) {
  (void)path;
  slow_down(size);
  const ssize_t n = pwrite((int)fi->fh, buf, size, off);
  return n < 0 ? -errno : (int)n;
}

static int fs_release(const char* path, struct fuse_file_info* fi) {
  (void)path;
  close((int)fi->fh);
  return 0;
}

static int fs_fsync(const char* path, int datasync, struct fuse_file_info* fi) {
  (void)path;
  return (datasync ? fdatasync((int)fi->fh) : fsync((int)fi->fh)) == 0 ? 0 : -errno;
}

static int fs_fallocate(const char* path, int mode, off_t off, off_t len, struct fuse_file_info* fi) {
  (void)path;
  return fallocate((int)fi->fh, mode, off, len) == 0 ? 0 : -errno;
}

static int fs_truncate(const char* path, off_t size, struct fuse_file_info* fi) {
  if (fi) return ftruncate((int)fi->fh, size) == 0 ? 0 : -errno;
  PATH_OF(path);
  return truncate(real, size) == 0 ? 0 : -errno;
}

static int fs_unlink(const char* path) {
  PATH_OF(path);
  return unlink(real) == 0 ? 0 : -errno;
}

static int fs_mkdir(const char* path, mode_t mode) {
  PATH_OF(path);
  return mkdir(real, mode) == 0 ? 0 : -errno;
}

static int fs_rmdir(const char* path) {
  PATH_OF(path);
  return rmdir(real) == 0 ? 0 : -errno;
}

static int fs_rename(const char* from, const char* to, unsigned int flags) {
  char a[PATH_MAX], b[PATH_MAX];
  real_path(a, from);
  real_path(b, to);
  return renameat2(AT_FDCWD, a, AT_FDCWD, b, flags) == 0 ? 0 : -errno;
}

static int fs_chmod(const char* path, mode_t mode, struct fuse_file_info* fi) {
  if (fi) return fchmod((int)fi->fh, mode) == 0 ? 0 : -errno;
  PATH_OF(path);
  return chmod(real, mode) == 0 ? 0 : -errno;
}

static int fs_utimens(const char* path, const struct timespec tv[2], struct fuse_file_info* fi) {
  if (fi) return futimens((int)fi->fh, tv) == 0 ? 0 : -errno;
  PATH_OF(path);
  return utimensat(AT_FDCWD, real, tv, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : -errno;
}

static int fs_statfs(const char* path, struct statvfs* st) {
  PATH_OF(path);
  return statvfs(real, st) == 0 ? 0 : -errno;
}

static int fs_access(const char* path, int mask) {
  PATH_OF(path);
  return access(real, mask) == 0 ? 0 : -errno;
}

static const struct fuse_operations ops = {
    .getattr = fs_getattr,
    .readdir = fs_readdir,
    .open = fs_open,
    .create = fs_create,
    .read = fs_read,
    .write = fs_write,
    .release = fs_release,
    .fsync = fs_fsync,
    .fallocate = fs_fallocate,
    .truncate = fs_truncate,
    .unlink = fs_unlink,
    .mkdir = fs_mkdir,
    .rmdir = fs_rmdir,
    .rename = fs_rename,
    .chmod = fs_chmod,
    .utimens = fs_utimens,
    .statfs = fs_statfs,
    .access = fs_access,
};

static uint64_t number(const char* s) { return s ? strtoull(s, NULL, 10) : 0; }

int main(int argc, char* argv[]) {
  if (argc < 3) {
    fprintf(stderr, "usage: %s SOURCE MOUNTPOINT [fuse options]\n", argv[0]);
    return 2;
  }
  if (!realpath(argv[1], source)) {
    perror(argv[1]);
    return 2;
  }
  // The source is ours; FUSE sees the rest.
  argv[1] = argv[0];
  struct fuse_args args = FUSE_ARGS_INIT(argc - 1, argv + 1);
  if (fuse_opt_parse(&args, &opts, option_spec, NULL) == -1) return 2;
  stall_every = number(opts.stall_every);
  stall_ms = number(opts.stall_ms);
  rate = number(opts.rate);
  const int rc = fuse_main(args.argc, args.argv, &ops, NULL);
  fuse_opt_free_args(&args);
  return rc;
}
