#include "scenarios/option_texts.hpp"

#include "plan/result_json.hpp"

#include <cassert>
#include <string_view>
#include <utility>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace quorvane::scenarios {

namespace {

// The ids, labels, indices and a contingency's detail.
constexpr std::size_t kOwnMembers = 1024;

}  // namespace

std::size_t expected_option_size(const plan::BailoutOption& option) {
  return kOwnMembers + plan::expected_answer_size(option.output);
}
std::size_t expected_option_size(const plan::CcrBailoutScenario& scenario) {
  return kOwnMembers + plan::expected_answer_size(scenario.output);
}
std::size_t expected_option_size(const plan::GasLossOption& option) {
  return kOwnMembers + plan::expected_answer_size(option.output);
}
std::size_t expected_option_size(const plan::OverrunOption& option) {
  std::size_t size = kOwnMembers + plan::expected_answer_size(option.output);
  for (const plan::BailoutOption& b : option.bailouts) size += expected_option_size(b);
  for (const plan::GasLossOption& g : option.lossOfDeco) size += expected_option_size(g);
  return size;
}

std::size_t OptionTexts::size() const {
  std::size_t n = 0;
  for (const TextPieces& place : places_) n += place.empty() ? 0 : 1;
  return n;
}

void OptionTexts::take_list(TextPieces& pieces) {
  pieces.emplace_back("[");
  bool first = true;
  for (TextPieces& place : places_) {
    if (place.empty()) continue;
    if (!first) pieces.emplace_back(",");
    first = false;
    for (std::string& piece : place) pieces.push_back(std::move(piece));
    TextPieces().swap(place);
  }
  pieces.emplace_back("]");
}

TextPieces overrun_pieces(const plan::OverrunOption& option, OptionTexts bailouts) {
  assert(option.bailouts.empty());
  // The members are written in key order, so "bailouts" comes first: the
  // text without bailouts is split where they go.
  constexpr std::string_view kHead = R"({"bailouts":)";
  constexpr std::string_view kEmptyList = "[]";
  std::string text;
  text.reserve(expected_option_size(option));
  plan::write_option(text, option);
  assert(std::string_view(text).substr(0, kHead.size() + kEmptyList.size()) == std::string(kHead) + "[]");
  TextPieces pieces{std::string(kHead)};
  bailouts.take_list(pieces);
  pieces.push_back(text.substr(kHead.size() + kEmptyList.size()));
  return pieces;
}

namespace {

// Between two hand-backs of freed pieces, at most this much is copied.
constexpr std::size_t kHandBackBytes = std::size_t{8} << 20;
// Handing memory back costs tens of milliseconds a time (the allocator walks
// and releases every arena, and the next request faults the pages in again): a
// day's dive, whose answer is a few megabytes to a few tens, keeps its memory,
// and only an answer past this size, whose copy would otherwise sit beside its
// pieces, is joined with hand-backs.
constexpr std::size_t kHandBackFromBytes = std::size_t{32} << 20;

// Hands the memory of freed pieces back to the system. The pieces were
// written on the pool's threads, in the allocator's per-thread arenas, which
// keep what is freed in their midst; without this the answer would briefly
// need its whole size twice, once in its pieces and once joined.
void hand_back_freed_pieces() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

}  // namespace

std::string join_pieces(TextPieces pieces) {
  std::size_t size = 0;
  for (const std::string& piece : pieces) size += piece.size();
  const bool hand_back = size >= kHandBackFromBytes;
  // What planning freed goes back first.
  if (hand_back) hand_back_freed_pieces();
  std::string out;
  out.reserve(size);
  std::size_t copied = 0;
  for (std::string& piece : pieces) {
    out += piece;
    copied += piece.size();
    std::string().swap(piece);
    if (hand_back && copied >= kHandBackBytes) {
      hand_back_freed_pieces();
      copied = 0;
    }
  }
  return out;
}

}  // namespace quorvane::scenarios
