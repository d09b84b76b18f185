// The one compiled planner and level-time trials of each Thalmann set (see
// schedule_planner.hpp).
#include "deco/schedule_planner.hpp"

#include "deco/thalmann_model.hpp"

namespace quorvane::deco {

// Explicitly instantiates the planner function and the trials class for seven Thalmann model
// types, one macro use per type.
#define QV_SCHEDULE_PLANNER_INSTANCE(M)                                                   \
  template ScheduleOutcome<M> schedule_planner<M>(const M&, const plan::PlanContext&,    \
                                                   const ScenarioEvent*, const DiveState<M>&); \
  template class LevelTimeTrials<M>
// The macro body ends without a semicolon, so the one written here closes the class instantiation;
// the function instantiation before it carries its own.
QV_SCHEDULE_PLANNER_INSTANCE(VVal79Model);
QV_SCHEDULE_PLANNER_INSTANCE(XValHe8023Model);
QV_SCHEDULE_PLANNER_INSTANCE(XValHe9023Model);
QV_SCHEDULE_PLANNER_INSTANCE(XValHe8040Model);
QV_SCHEDULE_PLANNER_INSTANCE(XValHe9040Model);
QV_SCHEDULE_PLANNER_INSTANCE(XValHe8050Model);
QV_SCHEDULE_PLANNER_INSTANCE(XValHe9050Model);
#undef QV_SCHEDULE_PLANNER_INSTANCE

}  // namespace quorvane::deco
