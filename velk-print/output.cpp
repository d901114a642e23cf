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
#include <string_view>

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

bool OpenOutput(const std::string& path, std::string& folder, OutputFile& output) {
  const auto refuse = [&](int why) {
    (void)std::fprintf(stderr, "velk-print: %s: %s\n", path.c_str(),
                       why == ETIME ? "no reader came in the time limit" : std::strerror(why));
    return false;
  };
  struct stat info = {};
  const bool exists = stat(path.c_str(), &info) == 0;
  if (exists && !S_ISREG(info.st_mode)) {
    // A device, a FIFO, a terminal, /dev/stdout: written into as it is.
    output.target = path;
    output.fd = OpenWithin(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    return output.fd >= 0 || refuse(errno);
  }
  output.target = FollowLinks(path);
  // A file that the user may not write stays, as a shell's > leaves it.
  if (exists && access(output.target.c_str(), W_OK) != 0) return refuse(errno);
  const std::size_t slash = output.target.rfind('/');
  const std::string folder_of =
      slash == std::string::npos ? "" : output.target.substr(0, slash + 1);
  output.temporary = folder_of + ".velk-print." + output.target.substr(slash + 1) + ".XXXXXX";
  output.fd = mkostemp(output.temporary.data(), O_CLOEXEC);
  if (output.fd < 0 && errno == ENAMETOOLONG) {  // (a long name: a short one beside it)
    output.temporary = folder_of + ".velk-print.XXXXXX";
    output.fd = mkostemp(output.temporary.data(), O_CLOEXEC);
  }
  if (output.fd >= 0) {
    // The mode of the file it replaces, else what the umask leaves.
    const mode_t mask = umask(0);
    umask(mask);
    (void)fchmod(output.fd, exists ? info.st_mode & 07777 : 0666 & ~mask);
    if (exists) (void)!fchown(output.fd, info.st_uid, info.st_gid);  // as root; else it stays ours
    return true;
  }
  const int why = errno;
  output.temporary.clear();
  if (!exists) return refuse(why);
  // A folder that velk-print may not write in, or has no room, and a file
  // there that it may: the job in its own folder, copied over the file
  // once it has succeeded.
  if (folder.empty()) folder = MakeFolder();
  if (folder.empty()) return false;
  output.temporary = folder + "/output";
  output.copied = true;
  output.fd = open(output.temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (output.fd < 0) {
    (void)std::fprintf(stderr, "velk-print: %s: %s\n", output.temporary.c_str(),
                       std::strerror(errno));
    output.temporary.clear();
    return false;
  }
  return true;
}

bool CommitOutput(OutputFile& output) {
  const auto failed = [&](const char* what) {
    (void)std::fprintf(stderr, "velk-print: %s: %s%s\n", output.target.c_str(),
                       std::strerror(errno), what);
    return false;
  };
  if (output.copied) {
    // (no signal stops the copy half-way: the document is whole once begun)
    BlockStopSignals();
    if (StopSignal() != 0) return false;
    const int to = open(output.target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (to < 0) return failed("");
    char block[65536];
    ssize_t got = 0;
    bool written = lseek(output.fd, 0, SEEK_SET) == 0;
    while (written && (got = read(output.fd, block, sizeof block)) > 0) {
      written = WriteAll(to, std::string_view(block, static_cast<std::size_t>(got)));
    }
    written = written && got == 0;
    if (close(to) != 0 || !written) return failed(" (the file is cut short)");
  }
  const int closed = close(output.fd);
  output.fd = -1;
  if (closed != 0) return failed("");
  if (!output.copied && !output.temporary.empty() &&
      rename(output.temporary.c_str(), output.target.c_str()) != 0) {
    return failed("");
  }
  if (output.copied) (void)unlink(output.temporary.c_str());
  output.temporary.clear();
  return true;
}

void DiscardOutput(OutputFile& output) {
  if (output.fd >= 0) close(output.fd);
  output.fd = -1;
  if (!output.temporary.empty()) (void)unlink(output.temporary.c_str());
  output.temporary.clear();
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
