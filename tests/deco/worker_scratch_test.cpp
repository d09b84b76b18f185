#include "deco/worker_scratch.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <utility>
#include <vector>

namespace quorvane::deco {
namespace {

// A shelf lends each lease held at the same time scratch of its own, and a
// scratch given back is lent again with what it kept.
TEST(WorkerScratchShelf, LeasesHeldTogetherNeverShareAndGivenBackOnesComeBackWarm) {
  WorkerScratchShelf shelf;
  WorkerScratch* first = nullptr;
  {
    const WorkerScratchShelf::Lease a = shelf.take();
    const WorkerScratchShelf::Lease b = shelf.take();
    const WorkerScratchShelf::Lease c = shelf.take();
    EXPECT_NE(a.get(), b.get());
    EXPECT_NE(a.get(), c.get());
    EXPECT_NE(b.get(), c.get());
    std::vector<plan::ScheduleStep> rows = a.get()->take_row_buffer();
    rows.resize(300);
    a.get()->give_back_row_buffer(std::move(rows));
    first = a.get();
  }
  std::vector<WorkerScratchShelf::Lease> again;
  bool found = false;
  for (int i = 0; i < 3; ++i) {
    again.push_back(shelf.take());
    if (again.back().get() == first) {
      found = true;
      EXPECT_GE((*again.back()).take_row_buffer().capacity(), 300u);
    }
  }
  EXPECT_TRUE(found);
  // A fourth lease while three are out is new scratch.
  const WorkerScratchShelf::Lease fourth = shelf.take();
  for (const WorkerScratchShelf::Lease& l : again) EXPECT_NE(l.get(), fourth.get());
}

// Spare row buffers: an emptied buffer comes back with its room, one with
// room past kKeptRowBufferRows rows is freed, and no more than
// kKeptRowBuffers are kept.
TEST(WorkerScratch, KeepsAFewRowBuffersOfBoundedSize) {
  struct Case {
    const char* what;
    std::vector<std::size_t> given_back;  // the room of each buffer given back, in order
    std::vector<std::size_t> taken;       // the room of each buffer then taken, in order
  };
  const std::vector<Case> cases = {
      {"one kept", {500}, {500, kFirstRowBufferRows}},
      {"last given, first taken", {100, 200}, {200, 100, kFirstRowBufferRows}},
      {"too large is freed", {kKeptRowBufferRows + 1}, {kFirstRowBufferRows}},
      {"the largest kept", {kKeptRowBufferRows}, {kKeptRowBufferRows}},
      {"at most four", {70, 80, 90, 100, 110}, {100, 90, 80, 70, kFirstRowBufferRows}},
  };
  for (const Case& c : cases) {
    WorkerScratch scratch;
    for (const std::size_t room : c.given_back) {
      std::vector<plan::ScheduleStep> rows;
      rows.reserve(room);
      rows.resize(1);
      scratch.give_back_row_buffer(std::move(rows));
    }
    for (const std::size_t room : c.taken) {
      const std::vector<plan::ScheduleStep> rows = scratch.take_row_buffer();
      EXPECT_TRUE(rows.empty()) << c.what;
      EXPECT_EQ(rows.capacity(), room) << c.what;
    }
  }
}

}  // namespace
}  // namespace quorvane::deco
