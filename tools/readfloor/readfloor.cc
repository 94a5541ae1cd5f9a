// The least a run must do with the disk, as one process doing nothing else:
//
//   readfloor LIST          reads every file named in LIST (names ended by
//                           NUL bytes) once, through one reused 1 MiB buffer,
//                           and prints the bytes read;
//   readfloor --write BYTES FILE
//                           writes BYTES bytes to the new FILE from one 1 MiB
//                           buffer, syncs it and removes it: what putting a
//                           run's journal and packet on the device costs.
//
// A tool like cat maps and unmaps a fresh buffer for every file it reads,
// which on thousands of small listings costs more than the reading itself.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kBufferSize = 1 << 20;

int fail(const std::string& what) {
  std::fprintf(stderr, "readfloor: %s: %s\n", what.c_str(), std::strerror(errno));
  return 1;
}

int read_all(const char* list_path) {
  std::ifstream list(list_path, std::ios::binary);
  if (!list) return fail(list_path);
  const std::string names((std::istreambuf_iterator<char>(list)), std::istreambuf_iterator<char>());
  std::vector<char> buffer(kBufferSize);
  unsigned long long total = 0;
  for (std::size_t start = 0; start < names.size();) {
    std::size_t end = names.find('\0', start);
    if (end == std::string::npos) end = names.size();
    const std::string name = names.substr(start, end - start);
    start = end + 1;
    if (name.empty()) continue;
    const int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(name);
    for (;;) {
      const ssize_t got = read(fd, buffer.data(), buffer.size());
      if (got < 0) {
        close(fd);
        return fail(name);
      }
      if (got == 0) break;
      total += static_cast<unsigned long long>(got);
    }
    close(fd);
  }
  std::printf("%llu\n", total);
  return 0;
}

int write_once(unsigned long long bytes, const char* path) {
  const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return fail(path);
  const std::vector<char> buffer(kBufferSize, 'K');
  for (unsigned long long left = bytes; left > 0;) {
    const std::size_t chunk = left < buffer.size() ? static_cast<std::size_t>(left) : buffer.size();
    const ssize_t put = write(fd, buffer.data(), chunk);
    if (put <= 0) {
      close(fd);
      unlink(path);
      return fail(path);
    }
    left -= static_cast<unsigned long long>(put);
  }
  const bool synced = fsync(fd) == 0;
  close(fd);
  unlink(path);
  if (!synced) return fail(path);
  std::printf("%llu\n", bytes);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2) return read_all(argv[1]);
  if (argc == 4 && std::strcmp(argv[1], "--write") == 0) {
    char* end = nullptr;
    const unsigned long long bytes = std::strtoull(argv[2], &end, 10);
    if (end != argv[2] && *end == '\0') return write_once(bytes, argv[3]);
  }
  std::fprintf(stderr, "usage: readfloor LIST | readfloor --write BYTES FILE\n");
  return 2;
}
