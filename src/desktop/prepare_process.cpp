#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include "desktop/run.hpp"
#include "shell/app.hpp"

namespace quorvane::app::desktop {

void prepare_process(const DesktopOptions& options) {
  signal(SIGPIPE, SIG_IGN);
  // The web processes take this environment. JavaScriptCore's defaults
  // suit a browser's large pages: a heap that grows to twice what survived
  // its last collection, young garbage collected apart, freed memory kept.
  // These pages keep 13-15 MB of live objects, yet a replan leaves tens of
  // MB of garbage behind that waited for the next memory check (every
  // 5 s), and a long session's web process stood 60-80 MB above its idle
  // size. Its low-memory mode collects in full and sooner and hands freed
  // memory back; the session's rounds were no slower with it. A value set
  // by whoever starts the program stays. Set here, before any thread.
  setenv("JSC_forceMiniVMMode", "1", 0);
  // Its optimising compilers (and the top tier above them) pay off for
  // scripts that run hot for seconds. These pages run in bursts: a replan's
  // drawing, a report's PDF. There the compiled code and the compilers' own
  // memory outweighed the gain: without them a long session's web process
  // held about 10 MB less and used a fifth less CPU, and a PDF export came
  // no slower (its dialog opened sooner). The baseline JIT stays.
  setenv("JSC_useDFGJIT", "0", 0);
  if (!options.composited) shell::keep_gl_driver_out_of_this_process();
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
