#pragma once
// The gradient-factor solver: the dive planned on the configured Thalmann
// parameter set, ZH-L16C gradient factors fitted to that schedule (or the
// configured ones, in manual mode), and the Bühlmann plan with those factors
// answered, the calibration reported in its `gfSolverOutput`.
#include "plan/plan_context.hpp"
#include "plan/plan_result.hpp"

namespace quorvane::planner {

plan::PlanResult run_gf_solver(const plan::PlanContext& plan);

}  // namespace quorvane::planner
