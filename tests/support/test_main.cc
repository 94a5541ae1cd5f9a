// The test binaries' main: the console output of each test is held back and
// shown only when it fails.
#include <unistd.h>

#include <cstdio>
#include <iostream>

#include <gtest/gtest.h>

namespace testing_support {

namespace {

// Sends standard output and standard error (the file descriptors, so that
// output of the program's code and of any child lands there too) into a
// temporary file while a test runs, and copies the file to the real standard
// output when the test failed. gtest's own lines about a failure are written
// during the test and so come out in their place.
class QuietConsole : public ::testing::EmptyTestEventListener {
 public:
  void OnTestStart(const ::testing::TestInfo&) override {
    flush_all();
    capture_ = std::tmpfile();
    if (!capture_) return;  // no place to hold the output: let it through
    saved_out_ = dup(STDOUT_FILENO);
    saved_err_ = dup(STDERR_FILENO);
    dup2(fileno(capture_), STDOUT_FILENO);
    dup2(fileno(capture_), STDERR_FILENO);
  }

  void OnTestEnd(const ::testing::TestInfo& test) override {
    if (!capture_) return;
    flush_all();
    dup2(saved_out_, STDOUT_FILENO);
    dup2(saved_err_, STDERR_FILENO);
    close(saved_out_);
    close(saved_err_);
    if (test.result()->Failed()) replay();
    std::fclose(capture_);
    capture_ = nullptr;
  }

 private:
  static void flush_all() {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(stdout);
    std::fflush(stderr);
  }

  void replay() {
    std::rewind(capture_);
    char buffer[4096];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, capture_)) > 0) {
      std::fwrite(buffer, 1, got, stdout);
    }
    std::fflush(stdout);
  }

  std::FILE* capture_ = nullptr;
  int saved_out_ = -1;
  int saved_err_ = -1;
};

}  // namespace

}  // namespace testing_support

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::UnitTest::GetInstance()->listeners().Append(new testing_support::QuietConsole);
  return RUN_ALL_TESTS();
}
