/* A folder whose files never give up their contents: listing it, and the
 * size, type and times of every file, answer at once, but a read of any
 * file waits until this process ends, as a stalled network share or a USB
 * stick that has stopped answering does. Killing the process (SIGKILL is
 * enough) fails every waiting read and takes the mount away.
 *
 *   blocking_fs MOUNTPOINT
 *
 * Prints "ready" on stdout once the kernel has the mount. */
#define FUSE_USE_VERSION 31
#include <fuse.h>

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

/* A bare name, which only its contents could type, and one whose extension
 * says what it is. */
static const char *const kFiles[] = {"bloqueado", "foto.bmp"};
enum { kFileCount = sizeof kFiles / sizeof kFiles[0], kFileSize = 65536 };

static int IsFile(const char *path) {
  for (int i = 0; i < kFileCount; ++i)
    if (path[0] == '/' && strcmp(path + 1, kFiles[i]) == 0) return 1;
  return 0;
}

static void *Init(struct fuse_conn_info *conn, struct fuse_config *cfg) {
  (void)conn;
  cfg->kernel_cache = 0;
  cfg->direct_io = 1; /* no page cache that could answer a read for us */
  printf("ready\n");
  fflush(stdout);
  return NULL;
}

static int GetAttr(const char *path, struct stat *st, struct fuse_file_info *fi) {
  (void)fi;
  memset(st, 0, sizeof *st);
  st->st_uid = getuid();
  st->st_gid = getgid();
  st->st_mtime = st->st_atime = st->st_ctime = time(NULL);
  if (strcmp(path, "/") == 0) {
    st->st_mode = S_IFDIR | 0755;
    st->st_nlink = 2;
    return 0;
  }
  if (!IsFile(path)) return -ENOENT;
  st->st_mode = S_IFREG | 0644;
  st->st_nlink = 1;
  st->st_size = kFileSize;
  return 0;
}

static int ReadDir(const char *path, void *buf, fuse_fill_dir_t fill, off_t offset,
                   struct fuse_file_info *fi, enum fuse_readdir_flags flags) {
  (void)offset;
  (void)fi;
  (void)flags;
  if (strcmp(path, "/") != 0) return -ENOENT;
  fill(buf, ".", NULL, 0, 0);
  fill(buf, "..", NULL, 0, 0);
  for (int i = 0; i < kFileCount; ++i) fill(buf, kFiles[i], NULL, 0, 0);
  return 0;
}

static int Open(const char *path, struct fuse_file_info *fi) {
  if (!IsFile(path)) return -ENOENT;
  if ((fi->flags & O_ACCMODE) != O_RDONLY) return -EACCES;
  fi->direct_io = 1;
  return 0;
}

static int Read(const char *path, char *buf, size_t size, off_t offset,
                struct fuse_file_info *fi) {
  (void)path;
  (void)buf;
  (void)size;
  (void)offset;
  (void)fi;
  /* Each request has a thread of its own: waiting here holds up only the
   * reader. */
  for (;;) pause();
  return -EIO;
}

static const struct fuse_operations kOps = {
    .init = Init,
    .getattr = GetAttr,
    .readdir = ReadDir,
    .open = Open,
    .read = Read,
};

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s MOUNTPOINT\n", argv[0]);
    return 2;
  }
  /* auto_unmount: the mount goes with this process however it ends. */
  char *args[] = {argv[0], "-f", "-o", "auto_unmount,fsname=blocking_fs", argv[1], NULL};
  return fuse_main(5, args, &kOps, NULL);
}
