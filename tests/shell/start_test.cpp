#include <gtest/gtest.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <set>

#include "desktop/run.hpp"
#include "shell/invoke_key.hpp"

namespace quorvane {
namespace {

TEST(InvokeKey, TwentyZ85CharactersNewEachTime) {
  std::set<std::string> keys;
  for (int i = 0; i < 8; ++i) {
    auto key = shell::make_invoke_key();
    ASSERT_TRUE(key) << key.error();
    EXPECT_EQ(key->size(), 20u);
    EXPECT_EQ(key->find_first_of(" \"'\\`"), std::string::npos);
    keys.insert(*key);
  }
  EXPECT_EQ(keys.size(), 8u);
}

// Runs `body` in a child process (it changes process-wide state) and
// returns the child's exit status.
template <class F>
int in_child(F body) {
  const pid_t pid = fork();
  if (pid == 0) _exit(body());
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

TEST(PrepareProcess, ReopensClosedStandardDescriptorsAndIgnoresSigpipe) {
  const int code = in_child([] {
    close(0);
    close(1);
    close(2);
    app::desktop::prepare_process();
    for (int fd = 0; fd <= 2; ++fd) {
      if (fcntl(fd, F_GETFD) == -1) return 1;
    }
    if (write(1, "x", 1) != 1) return 2;
    // A write to a pipe nobody reads fails with EPIPE instead of killing us.
    int fds[2];
    if (pipe(fds) != 0) return 3;
    close(fds[0]);
    if (write(fds[1], "x", 1) != -1 || errno != EPIPE) return 4;
    return 0;
  });
  EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace quorvane
