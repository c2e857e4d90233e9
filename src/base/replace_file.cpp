#include "base/replace_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <random>

#include <fmt/format.h>

namespace quorvane {

namespace {

// An open file descriptor, closed with the object.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now, reporting the error close may carry (delayed write failures).
  int close_checked() {
    int r = ::close(fd_);
    fd_ = -1;
    return r == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

// Removes the temporary file unless the rename consumed it.
struct TempFileGuard {
  std::string path;
  bool keep = false;
  ~TempFileGuard() {
    if (!keep && !path.empty()) ::unlink(path.c_str());
  }
};

std::unexpected<FileWriteError> os_failure(int err) { return std::unexpected(FileWriteError{err, ""}); }

const char* kind_name(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  return "not a regular file";
}

// Nothing (none), or a regular file (its status): the two things a writer may
// put its file in place of. A file the caller could not open for writing is
// refused as that open would be (EACCES, EROFS): replacing it by a rename, which
// asks only for the folder's permission, would overrule the file's own.
std::expected<std::optional<struct stat>, FileWriteError> check_replaceable(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return std::nullopt;
    return os_failure(errno);
  }
  if (!S_ISREG(st.st_mode)) return std::unexpected(FileWriteError{0, kind_name(st.st_mode)});
  if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) return os_failure(errno);
  return st;
}

// Gives the replacement the old file's owner where the system permits, and its
// mode; set before any content is written, so a private file's content is
// never readable by others, not even in the temporary file.
int take_over_attributes(int fd, const struct stat& old) {
  const bool owner_kept = ::fchown(fd, old.st_uid, old.st_gid) == 0;
  // Failing that, at least the group, where the caller belongs to it.
  const bool group_kept = owner_kept || ::fchown(fd, uid_t(-1), old.st_gid) == 0;
  // A set-id bit is kept only where its owner or group is.
  const mode_t keep = 01777 | (owner_kept ? S_ISUID : 0) | (group_kept ? S_ISGID : 0);
  return ::fchmod(fd, old.st_mode & keep) == 0 ? 0 : errno;
}

struct SplitPath {
  std::string dir;   // "" means the current directory
  std::string name;  // final component, "file" when the path has none
};

SplitPath split(const std::string& path) {
  const size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") name = "file";
  return {dir, name};
}

// The longest file name the target's directory takes (255 where it will not say).
size_t name_limit(const std::string& dir) {
  errno = 0;
  const long limit = ::pathconf(dir.empty() ? "." : dir.c_str(), _PC_NAME_MAX);
  return limit > 0 ? size_t(limit) : 255;
}

// The target's name cut so that the name plus `suffix` stays within the
// directory's limit: any name the directory accepts can be written. The cut
// falls between UTF-8 characters; the random suffix keeps names apart.
std::string temp_stem(const std::string& name, size_t suffix, size_t limit) {
  if (name.size() + suffix <= limit) return name;
  size_t keep = limit > suffix ? limit - suffix : 0;
  while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
  return name.substr(0, keep);
}

// Creates "<dir><name>.tmp.<random>" exclusively (the name shortened where the
// whole would be too long), refusing to follow a symlink. `mode` is the
// creation mode before the umask.
std::expected<std::pair<int, std::string>, FileWriteError> create_temp(const SplitPath& target, mode_t mode) {
  thread_local std::mt19937_64 rng{std::random_device{}()};
  constexpr size_t kSuffix = 21;  // ".tmp." and 16 hex digits
  const std::string stem = temp_stem(target.name, kSuffix, name_limit(target.dir));
  int last_error = EEXIST;
  for (int attempt = 0; attempt < 16 && last_error == EEXIST; ++attempt) {
    std::string tmp = fmt::format("{}{}.tmp.{:016x}", target.dir, stem, rng());
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0) return std::pair{fd, tmp};
    last_error = errno;
  }
  return os_failure(last_error);
}

int sync_directory(const std::string& dir) {
  Fd d(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (d.get() < 0) return errno;
  if (::fsync(d.get()) != 0 && errno != EINVAL) return errno;  // some file systems cannot sync directories
  return 0;
}

}  // namespace

std::string FileWriteError::text() const {
  if (os_error == 0) return fmt::format("refusing to replace {}: only a regular file is replaced", refused);
  return fmt::format("{} (os error {})", std::strerror(os_error), os_error);
}

std::expected<void, FileWriteError> replace_file(const std::string& path, const std::function<int(int fd)>& fill) {
  auto old = check_replaceable(path);
  if (!old) return std::unexpected(old.error());
  const SplitPath target = split(path);
  // A new file gets 0666 less the umask; a replacement starts private and
  // then takes the old file's owner and mode.
  auto created = create_temp(target, *old ? 0600 : 0666);
  if (!created) return std::unexpected(created.error());
  Fd fd(created->first);
  TempFileGuard guard{created->second};
  if (*old)
    if (int err = take_over_attributes(fd.get(), **old)) return os_failure(err);
  if (int err = fill(fd.get())) return os_failure(err);
  if (::fsync(fd.get()) != 0) return os_failure(errno);
  if (int err = fd.close_checked()) return os_failure(err);
  // The path may have changed while the content was written. What is left is
  // the instant between this look and the rename, which no POSIX call closes.
  if (auto again = check_replaceable(path); !again) return std::unexpected(again.error());
  if (::rename(guard.path.c_str(), path.c_str()) != 0) return os_failure(errno);
  guard.keep = true;
  if (int err = sync_directory(target.dir)) return os_failure(err);
  return {};
}

}  // namespace quorvane
