/*
 * Prepares the process before run starts any thread or window.
 */
#include "desktop/run.hpp"

int main(int argc, char** argv) {
  quorvane::app::desktop::prepare_process();
  quorvane::app::desktop::run(std::vector<std::string>(argv, argv + argc));
}
