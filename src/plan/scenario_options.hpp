#pragma once
// The scenario options of the rebreather bailout analysis: bailouts to open
// circuit, loop-failure contingencies, loss of a decompression gas and
// overruns. Each option is a complete plan of its own ("output"), and its id is
// the "scenarioId" of the issues that belong to it. Field names are the JSON
// keys.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.hpp"
#include "plan/plan_result.hpp"

namespace quorvane::plan {

struct BailoutOption {
  std::string id{};
  std::string label{};
  std::vector<uint64_t> gasIndices{};
  double bailoutAtMin = 0;
  double bailoutDepthM = 0;
  std::optional<double> loopAssumedToM{};
  PlanResult output{};
};

// How the loop is run after the failure.
enum class ContingencyKind : uint8_t { ManualLoop, SemiClosed };
std::string_view contingency_kind_name(ContingencyKind kind);  // "manualLoop", "semiClosed"

// What the dive does after the failure.
enum class ContingencyContinuation : uint8_t { AbortAscend, CompleteProfile, ExitThenAscend };
std::string_view contingency_continuation_name(ContingencyContinuation continuation);

struct FlushCadencePoint {
  double depthM = 0;
  std::optional<double> maxIntervalMin{};
};

struct DerivedMix {
  double n2Percent = 0;
  double hePercent = 0;
};

enum class FigureConfidence : uint8_t { Derived, Estimated, Bounded };
std::string_view figure_confidence_name(FigureConfidence confidence);  // "derived", ...

struct GasFigure {
  std::string gas{};
  std::optional<uint64_t> gasIndex{};
  double volumeLiters = 0;
  double volumeLowL = 0;
  double volumeHighL = 0;
  FigureConfidence confidence = FigureConfidence::Derived;
  std::string caption{};
  GasVerdict verdict = GasVerdict::Unknown;
};

struct ContingencyDetail {
  std::optional<double> crossoverDepthM{};
  std::optional<double> handoffDepthM{};
  std::vector<uint64_t> handoffGasIndices{};
  double maxFlushPpo2Bar = 0;
  double minPpo2Bar = 0;
  std::optional<double> hypoxiaDepthM{};
  std::optional<double> cycleMeanPpo2Bar{};
  std::vector<FlushCadencePoint> flushCadence{};
  std::optional<DerivedMix> derivedMix{};
  std::optional<double> derivedO2Percent{};
  std::vector<GasFigure> gasFigures{};
};

struct CcrBailoutScenario {
  std::string id{};
  std::string label{};
  ContingencyKind kind = ContingencyKind::ManualLoop;
  ContingencyContinuation continuation = ContingencyContinuation::AbortAscend;
  uint64_t plugGasIndex = 0;
  std::optional<double> exitTimeMin{};
  double atMin = 0;
  double atDepthM = 0;
  ContingencyDetail detail{};
  PlanResult output{};
};

struct GasLossOption {
  std::string id{};
  std::string label{};
  std::vector<uint64_t> lostGasIndices{};
  std::vector<uint64_t> gasIndices{};
  PlanResult output{};
};

struct OverrunOption {
  std::string id{};
  std::string label{};
  double extraTimeMin = 0;
  double extraDepthM = 0;
  PlanResult output{};
  std::vector<BailoutOption> bailouts{};
  std::vector<GasLossOption> lossOfDeco{};
};

// Each writer adds one member to `object` (a JSON object under construction):
// an array with one object per option, in list order.
// The analysis answer stores its bailouts under "scenarios", an overrun under "bailouts".
void write_bailout_option(json::Value& object, std::string key, const std::vector<BailoutOption>& options);
void write_ccr_bailout_scenario(json::Value& object, const std::vector<CcrBailoutScenario>& scenarios);  // "contingencies"
void write_gas_loss_option(json::Value& object, const std::vector<GasLossOption>& options);  // "lossOfDeco"
void write_overrun_option(json::Value& object, const std::vector<OverrunOption>& options);  // "overruns"
// "output": the option's plan result document.
void write_output_field(json::Value& object, const PlanResult& result);

// The same option lists appended to `out` as JSON array text, without a tree.
void write_option_list(std::string& out, const std::vector<BailoutOption>& options);
void write_option_list(std::string& out, const std::vector<CcrBailoutScenario>& scenarios);
void write_option_list(std::string& out, const std::vector<GasLossOption>& options);
void write_option_list(std::string& out, const std::vector<OverrunOption>& options);
// One option of such a list appended to `out` as JSON object text: a list's
// text is its options' texts, comma-separated, in brackets.
void write_option(std::string& out, const BailoutOption& option);
void write_option(std::string& out, const CcrBailoutScenario& scenario);
void write_option(std::string& out, const GasLossOption& option);
void write_option(std::string& out, const OverrunOption& option);

}  // namespace quorvane::plan
