#pragma once
// Installs a process-wide logger that writes only to a file in a fresh
// folder, for the test's lifetime, and reads its lines back without the
// date and time stamps: "[target][LEVEL] message".
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "log/log.hpp"

namespace quorvane::testing {

class LogCapture {
 public:
  LogCapture() {
    dir_ = std::filesystem::temp_directory_path() /
           ("qv-log-" + std::to_string(std::random_device{}()) + "-" + std::to_string(counter_++));
    log::Settings settings;
    settings.directory = dir_;
    settings.file_name = "test.log";
    settings.console = nullptr;
    auto logger = log::Logger::open(std::move(settings));
    EXPECT_TRUE(logger.ok());
    if (logger.ok()) log::install(logger.value());
  }
  ~LogCapture() {
    log::install(nullptr);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    std::ifstream in(dir_ / "test.log");
    for (std::string line; std::getline(in, line);) {
      // "[2026-03-01][14:05:09]" is 22 characters.
      out.push_back(line.size() > 22 ? line.substr(22) : line);
    }
    return out;
  }

 private:
  static inline int counter_ = 0;
  std::filesystem::path dir_;
};

}  // namespace quorvane::testing
