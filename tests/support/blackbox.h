// Helpers for tests that run the real program on a board laid out in a
// fresh temporary directory.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

namespace fs = std::filesystem;

// A fresh directory that is removed with everything in it at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }
  fs::path operator/(const fs::path& relative) const { return path_ / relative; }

 private:
  fs::path path_;
};

// Writes `bytes` to `path`, creating the parent directories.
void write_file(const fs::path& path, std::string_view bytes);
void write_file(const fs::path& path, const std::vector<std::uint8_t>& bytes);
std::string read_file(const fs::path& path);
// The names of the entries of `directory`, sorted.
std::vector<std::string> names_in(const fs::path& directory);
std::vector<std::uint8_t> read_bytes(const fs::path& path);

// Copies a fixture file or directory (read-only originals) to `target` with
// write permission.
void copy_fixture(const fs::path& relative_to_fixtures, const fs::path& target);
fs::path fixtures_dir();

struct RunResult {
  int status = -1;   // exit status, or -1 when the process did not exit normally
  std::string out;   // standard output
  std::string err;   // standard error
};

struct RunOptions {
  fs::path working_directory;                    // defaults to the program's directory
  std::map<std::string, std::string> set_env;    // variables to set
  std::vector<std::string> unset_env = {"TMP"};  // variables to remove
  std::vector<std::string> args;                 // further arguments
  std::string argv0;                             // argument 0; defaults to the program's path
  std::uint64_t file_size_limit = 0;             // bytes no file may grow past (RLIMIT_FSIZE,
                                                 // SIGXFSZ ignored); 0: none set
  unsigned user = 0;                             // runs as this user and group (needs root);
  unsigned group = 0;                            // 0: as the tests run
};

// Runs a program and gathers its output and status.
RunResult run_program(const fs::path& program, const RunOptions& options = {});

// The program under test (kestra or kestra16, by the test binary).
fs::path program_under_test();
bool testing_sixteen_bit();

// Copies the program under test into `directory` under its own name and
// returns the copy's path.
fs::path install_program(const fs::path& directory);

// Path to one of the project's tools (ftndump, mkboard).
fs::path tool_path(std::string_view name);

}  // namespace testing_support
