/*
 * Recycles row vectors and whole scratch objects so that repeated plans reuse memory. Row buffers
 * leave and rejoin one scratch without a lock, while the shelf passes scratch between threads
 * under its mutex, a lease's destructor bringing it back.
 */
#include "deco/worker_scratch.hpp"

#include <utility>

namespace quorvane::deco {
namespace {

// Scratch kept idle on a shelf: more than the threads that ever plan at once
// is never needed.
constexpr std::size_t kKeptIdleScratch = 64;

std::vector<plan::ScheduleStep> fresh_row_buffer() {
  std::vector<plan::ScheduleStep> rows;
  rows.reserve(kFirstRowBufferRows);
  return rows;
}

}  // namespace

std::vector<plan::ScheduleStep> WorkerScratch::take_row_buffer() {
  if (spare_rows_.empty()) return fresh_row_buffer();
  std::vector<plan::ScheduleStep> rows = std::move(spare_rows_.back());
  spare_rows_.pop_back();
  return rows;
}

void WorkerScratch::give_back_row_buffer(std::vector<plan::ScheduleStep> rows) {
  // Capacity counts, not size: a buffer grown to 5000 rows is freed even if it now holds 10.
  if (rows.capacity() > kKeptRowBufferRows || spare_rows_.size() >= kKeptRowBuffers) return;
  // Clearing keeps the capacity, so the next taker gets an empty vector with room.
  rows.clear();
  spare_rows_.push_back(std::move(rows));
}

std::vector<plan::ScheduleStep> take_row_buffer(WorkerScratch* scratch) {
  return scratch ? scratch->take_row_buffer() : fresh_row_buffer();
}

void give_back_row_buffer(WorkerScratch* scratch, std::vector<plan::ScheduleStep> rows) {
  if (scratch) scratch->give_back_row_buffer(std::move(rows));
}

WorkerScratchShelf::Lease WorkerScratchShelf::take() {
  {
    std::lock_guard lock(mutex_);
    if (!idle_.empty()) {
      std::unique_ptr<WorkerScratch> scratch = std::move(idle_.back());
      idle_.pop_back();
      return Lease(*this, std::move(scratch));
    }
  }
  // Allocates after the lock is released, so other threads needn't wait for it.
  return Lease(*this, std::make_unique<WorkerScratch>());
}

void WorkerScratchShelf::put_back(std::unique_ptr<WorkerScratch> scratch) {
  std::lock_guard lock(mutex_);
  // With 64 already idle, the scratch is freed on return.
  if (idle_.size() < kKeptIdleScratch) idle_.push_back(std::move(scratch));
}

}  // namespace quorvane::deco
