#pragma once
// Helpers for driving the dispatcher from a test: calls built from JSON text,
// and a recorder that collects answers with the thread that gave them.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <fstream>
#include <sstream>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "dispatch/invocation.hpp"
#include "json/parse.hpp"
#include "json/read.hpp"
#include "json/write.hpp"
#include "qv_test_paths.hpp"

namespace quorvane::dispatch::testing {

// Stand-ins for the modules' argument records: enough members to show the
// reading order and the record readers' refusals.
struct Gas {
  double o2_percent = 0;
  double he_percent = 0;
};
struct Tank {
  double size_l = 0;
  double start_pressure_bar = 0;
};
struct Segment {
  double duration_min = 0;
  double depth_m = 0;
};
struct Breathing {
  double sac_l_per_min = 0;
};

inline const json::RecordReader<Gas>& gas_reader() {
  static const auto reader = json::RecordReader<Gas>("GasMix")
                                 .required("o2Percent", &Gas::o2_percent, json::read_f64)
                                 .required("hePercent", &Gas::he_percent, json::read_f64);
  return reader;
}
inline const json::RecordReader<Tank>& tank_reader() {
  static const auto reader = json::RecordReader<Tank>("Tank")
                                 .required("sizeL", &Tank::size_l, json::read_f64)
                                 .required("startPressureBar", &Tank::start_pressure_bar, json::read_f64);
  return reader;
}
inline const json::RecordReader<Segment>& segment_reader() {
  static const auto reader = json::RecordReader<Segment>("DiveSegment")
                                 .required("durationMin", &Segment::duration_min, json::read_f64)
                                 .required("depthM", &Segment::depth_m, json::read_f64);
  return reader;
}
inline const json::RecordReader<Breathing>& breathing_reader() {
  static const auto reader =
      json::RecordReader<Breathing>("BreathingConfig").required("sacLPerMin", &Breathing::sac_l_per_min, json::read_f64);
  return reader;
}

// Generous: only reached when something is broken.
inline constexpr std::chrono::seconds kLimit{20};

struct Recorded {
  std::string label;
  Answer answer;
  std::thread::id thread;
};

class Recorder {
 public:
  Responder responder(std::string label = {}) {
    return Responder([this, label = std::move(label)](Answer a) {
      std::lock_guard lock(m_);
      answers_.push_back(Recorded{label, std::move(a), std::this_thread::get_id()});
      cv_.notify_all();
    });
  }

  bool wait_for(std::size_t count) {
    std::unique_lock lock(m_);
    return cv_.wait_for(lock, kLimit, [&] { return answers_.size() >= count; });
  }

  std::vector<Recorded> answers() {
    std::lock_guard lock(m_);
    return answers_;
  }
  std::size_t count() {
    std::lock_guard lock(m_);
    return answers_.size();
  }

  // The one answer, waited for: "ok <json>" or "err <message>".
  std::string only() {
    if (!wait_for(1)) return "no answer";
    auto all = answers();
    if (all.size() != 1) return "answered " + std::to_string(all.size()) + " times";
    return text(all.front().answer);
  }

  static std::string text(const Answer& a) { return a.ok() ? "ok " + a.json() : "err " + a.message(); }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<Recorded> answers_;
};

inline Invocation call(std::string command, std::string_view json_text, Responder responder) {
  Invocation inv;
  inv.command = std::move(command);
  auto parsed = json::parse(json_text);
  EXPECT_TRUE(parsed.ok()) << json_text;
  inv.payload = parsed.ok() ? std::move(parsed).value() : json::Value();
  inv.responder = std::move(responder);
  return inv;
}

inline Invocation bytes_call(std::string command, Responder responder) {
  Invocation inv;
  inv.command = std::move(command);
  inv.payload = Bytes{1, 2, 3};
  inv.responder = std::move(responder);
  return inv;
}

// A gate a body can wait behind until the test opens it.
class Gate {
 public:
  void open() {
    std::lock_guard lock(m_);
    open_ = true;
    cv_.notify_all();
  }
  bool wait() {
    std::unique_lock lock(m_);
    return cv_.wait_for(lock, kLimit, [&] { return open_; });
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool open_ = false;
};

// The refusal of a planning request whose text is past its bound.
inline constexpr std::string_view kPlanTooLarge =
    "This plan is too large to read: its request is more than 2 MiB of text, far more than any dive needs. Remove "
    "levels, gases or earlier dives and plan again.";

// The arguments of a planning command on the shared trimix dive with two
// decompression gases (tests/fixtures/plan_trimix_two_deco.json), with `more`
// members after its input, padded with blanks inside the object to `bytes`
// bytes when that is longer.
inline std::string trimix_dive_args(std::size_t bytes = 0, std::string_view more = "") {
  std::ifstream in(std::string(QV_SOURCE_DIR) + "/tests/fixtures/plan_trimix_two_deco.json");
  std::stringstream text;
  text << in.rdbuf();
  const auto fixture = json::parse(text.str());
  EXPECT_TRUE(fixture.ok());
  std::string args = "{\"input\":" + json::write(*fixture->find("input")) + std::string(more);
  if (args.size() + 1 < bytes) args.append(bytes - args.size() - 1, ' ');
  return args + "}";
}

}  // namespace quorvane::dispatch::testing
