#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "deco/model_descriptor.hpp"
#include "qv_test_paths.hpp"

namespace quorvane::deco {
namespace {

// The front end keeps its own table of the algorithms (names, planners, which
// may be picked for a new plan). Both are compared with one fixture, so the
// two cannot drift apart: a row changed on one side fails that side's test.
TEST(ModelDescriptor, AgreesWithTheTableTheFrontEndHolds) {
  std::ifstream in(std::string(QV_SOURCE_DIR) + "/tests/fixtures/deco_models.json");
  ASSERT_TRUE(in) << "fixture missing";
  const nlohmann::json rows = nlohmann::json::parse(in);
  ASSERT_EQ(rows.size(), kDecoAlgorithmCount);
  for (std::size_t i = 0; i < kDecoAlgorithmCount; ++i) {
    const ModelDescriptor model = describe(static_cast<plan::DecoAlgorithm>(i));
    const nlohmann::json& row = rows[i];
    SCOPED_TRACE(row.dump());
    EXPECT_EQ(model.name, row.at("name").get<std::string>());
    EXPECT_EQ(kModelPlannerNames[static_cast<std::size_t>(model.planner)], row.at("planner").get<std::string>());
    EXPECT_EQ(model.selectable, row.at("selectable").get<bool>());
  }
}

}  // namespace
}  // namespace quorvane::deco
