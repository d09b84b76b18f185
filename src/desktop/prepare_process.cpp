#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include "desktop/run.hpp"

namespace quorvane::app::desktop {

void prepare_process() {
  signal(SIGPIPE, SIG_IGN);
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1) continue;
    // open() returns the lowest free descriptor, which is this one.
    const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened != -1 && opened != fd) {
      dup2(opened, fd);
      close(opened);
    }
  }
}

}  // namespace quorvane::app::desktop
