#pragma once
// What a thread that plans keeps from one plan to the next.
//
// A plan steps through the same few durations over and over (a stop minute,
// the legs to the first stop, between stops and to the surface), and every
// plan of a stream of requests through the same ones again: the decay factors
// of the last few durations are kept, by the duration's bits (and, for the
// Thalmann sets, the set's kinetic numbers), and they are the very numbers
// the step would compute. The rows of a plan are written into a vector taken
// from the spares, and a caller done with a result's rows gives it back, so a
// stream of plans stops growing and freeing a vector of rows for every plan.
//
// Whoever runs plans on a thread owns one (a command's call takes one from
// its command's shelf for as long as it runs; a scenario set's or a search's
// parallel work takes one per loop iteration or pool thread) and hands it to
// the planner through the plan's context. One is used by one thread at a
// time; nothing in it changes an answer. Code given none computes afresh.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "deco/recent_values.hpp"
#include "deco/thalmann_kinetics.hpp"
#include "deco/zhl16c.hpp"
#include "plan/plan_result.hpp"

namespace quorvane::deco {

// Rows a fresh row buffer starts with: most plans fit.
inline constexpr std::size_t kFirstRowBufferRows = 64;
// Spare row buffers kept, and the most rows a kept one may hold room for.
inline constexpr std::size_t kKeptRowBuffers = 4;
inline constexpr std::size_t kKeptRowBufferRows = 4096;

class WorkerScratch {
 public:
  // 2^(−t / T) per compartment, for a Haldane step of t minutes.
  KeptZhL16cDecays haldane_decays;
  // e^(−kT × t) per compartment, for a Schreiner ramp of t minutes.
  KeptZhL16cDecays schreiner_decays;

  // The Thalmann kinetics' rates and decays for a set of N compartments.
  template <std::size_t N>
  KeptLemDecays<N>& lem_decays() {
    if constexpr (N == 3) return lem_decays_3_;
    else if constexpr (N == 5) return lem_decays_5_;
    else {
      static_assert(N == 9, "the Thalmann sets have 3, 5 or 9 compartments");
      return lem_decays_9_;
    }
  }

  std::vector<plan::ScheduleStep> take_row_buffer();
  // A buffer with room for more than kKeptRowBufferRows rows, or one past
  // kKeptRowBuffers spares, is freed.
  void give_back_row_buffer(std::vector<plan::ScheduleStep> rows);

 private:
  KeptLemDecays<3> lem_decays_3_;
  KeptLemDecays<5> lem_decays_5_;
  KeptLemDecays<9> lem_decays_9_;
  std::vector<std::vector<plan::ScheduleStep>> spare_rows_;
};

// A row buffer from `scratch`'s spares, or a fresh one without scratch.
std::vector<plan::ScheduleStep> take_row_buffer(WorkerScratch* scratch);
// Gives `rows` back to `scratch`; frees them without.
void give_back_row_buffer(WorkerScratch* scratch, std::vector<plan::ScheduleStep> rows);

// The scratch of whoever is idle, for work that runs on whichever thread is
// free (a command's calls, the iterations of a parallel loop): a call takes
// one for as long as it runs and puts it back, so scratch stays warm from
// one call to the next and no two threads ever use one at once. Safe to use
// from any thread.
class WorkerScratchShelf {
 public:
  class Lease {
   public:
    Lease(WorkerScratchShelf& shelf, std::unique_ptr<WorkerScratch> scratch)
        : shelf_(&shelf), scratch_(std::move(scratch)) {}
    Lease(Lease&&) = default;
    Lease& operator=(Lease&&) = delete;
    ~Lease() {
      if (scratch_) shelf_->put_back(std::move(scratch_));
    }
    WorkerScratch& operator*() const { return *scratch_; }
    WorkerScratch* get() const { return scratch_.get(); }

   private:
    WorkerScratchShelf* shelf_;
    std::unique_ptr<WorkerScratch> scratch_;
  };

  Lease take();

 private:
  void put_back(std::unique_ptr<WorkerScratch> scratch);

  std::mutex mutex_;
  std::vector<std::unique_ptr<WorkerScratch>> idle_;  // guarded by mutex_
};

}  // namespace quorvane::deco
