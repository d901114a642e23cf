// SPDX-License-Identifier: MIT
// The document's place, and velk-print's temporary folder.
#include "output.h"

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "children.h"

namespace {

/// The path with its symbolic links followed, as far as they lead (a
/// link to a file not yet made names where that file goes).
std::string FollowLinks(std::string path) {
  for (int depth = 0; depth < 40; ++depth) {
    char link[4096];
    const ssize_t length = readlink(path.c_str(), link, sizeof link - 1);
    if (length <= 0) break;
    link[length] = 0;
    const std::size_t slash = path.rfind('/');
    path = link[0] == '/' || slash == std::string::npos ? std::string(link)
                                                        : path.substr(0, slash + 1) + link;
  }
  return path;
}

int RemoveEntry(const char* path, const struct stat* /*info*/, int /*flag*/, FTW* /*at*/) {
  (void)remove(path);
  return 0;
}

}  // namespace

bool OpenOutput(const std::string& path, OutputFile& output) {
  struct stat info = {};
  const bool exists = stat(path.c_str(), &info) == 0;
  if (exists && !S_ISREG(info.st_mode)) {
    // A device, a FIFO, a terminal, /dev/stdout: written into as it is.
    output.target = path;
    output.fd = OpenWithin(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (output.fd < 0) {
      (void)std::fprintf(
          stderr, "velk-print: %s: %s\n", path.c_str(),
          errno == ETIME ? "no reader came in the time limit" : std::strerror(errno));
      return false;
    }
    return true;
  }
  output.target = FollowLinks(path);
  const std::size_t slash = output.target.rfind('/');
  output.temporary =
      (slash == std::string::npos ? std::string() : output.target.substr(0, slash + 1)) +
      ".velk-print." + output.target.substr(slash == std::string::npos ? 0 : slash + 1) + ".XXXXXX";
  output.fd = mkostemp(output.temporary.data(), O_CLOEXEC);
  if (output.fd >= 0) {
    // The mode of the file it replaces, else what the umask leaves.
    const mode_t mask = umask(0);
    umask(mask);
    (void)fchmod(output.fd, exists ? info.st_mode & 07777 : 0666 & ~mask);
    if (exists) (void)!fchown(output.fd, info.st_uid, info.st_gid);  // as root; else it stays ours
    return true;
  }
  // A folder that velk-print may not write in, and a file there that it
  // may: written into, as a shell's > would.
  output.temporary.clear();
  output.made = !exists;
  output.fd = open(output.target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (output.fd < 0) {
    (void)std::fprintf(stderr, "velk-print: %s: %s\n", path.c_str(), std::strerror(errno));
    return false;
  }
  return true;
}

bool CommitOutput(OutputFile& output) {
  const int closed = close(output.fd);
  output.fd = -1;
  if (closed != 0) {
    (void)std::fprintf(stderr, "velk-print: %s: %s\n", output.target.c_str(), std::strerror(errno));
    return false;
  }
  if (!output.temporary.empty() && rename(output.temporary.c_str(), output.target.c_str()) != 0) {
    (void)std::fprintf(stderr, "velk-print: %s: %s\n", output.target.c_str(), std::strerror(errno));
    return false;
  }
  output.temporary.clear();
  output.made = false;
  return true;
}

void DiscardOutput(OutputFile& output) {
  if (output.fd >= 0) close(output.fd);
  output.fd = -1;
  if (!output.temporary.empty()) (void)unlink(output.temporary.c_str());
  if (output.made) (void)unlink(output.target.c_str());
  output.temporary.clear();
  output.made = false;
}

std::string MakeFolder() {
  const char* tmp = std::getenv("TMPDIR");
  std::string folder =
      std::string(tmp != nullptr && *tmp == '/' ? tmp : "/tmp") + "/velk-print.XXXXXX";
  if (mkdtemp(folder.data()) == nullptr) {
    (void)std::fprintf(stderr, "velk-print: cannot make a folder %s: %s\n", folder.c_str(),
                       std::strerror(errno));
    return {};
  }
  return folder;
}

void RemoveFolder(const std::string& folder) {
  if (!folder.empty()) (void)nftw(folder.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}
