#pragma once
// The answer texts of a list of scenario options, written as the options are
// planned. A bailout analysis answer is tens of megabytes of whole plans;
// holding every plan's rows until the answer is written would double what it
// needs, so each option is written on the thread that planned it as soon as
// it is finished, and its plan dropped.
//
// A text is kept in pieces and the pieces are copied once, into the answer:
// an overrun's text holds the texts of its own bailouts as pieces of its own,
// so they are never copied into it first.
#include <cstddef>
#include <string>
#include <vector>

#include "plan/scenario_options.hpp"

namespace quorvane::scenarios {

using TextPieces = std::vector<std::string>;

// A generous estimate of an option's text size, from the rows of its plans.
std::size_t expected_option_size(const plan::BailoutOption& option);
std::size_t expected_option_size(const plan::CcrBailoutScenario& scenario);
std::size_t expected_option_size(const plan::GasLossOption& option);
std::size_t expected_option_size(const plan::OverrunOption& option);

class OptionTexts {
 public:
  // Room for `places` options. Each place is written at most once, places
  // side by side from several threads; a place never written is an option
  // left out.
  void open(std::size_t places) { places_.assign(places, {}); }
  void put(std::size_t place, TextPieces pieces) { places_[place] = std::move(pieces); }
  template <class Option>
  void put(std::size_t place, const Option& option) {
    std::string text;
    // Reserved once: growing it would copy it again and again.
    text.reserve(expected_option_size(option));
    plan::write_option(text, option);
    put(place, TextPieces{std::move(text)});
  }
  // Leaves out the option at `place` after all (its text is dropped).
  void drop(std::size_t place) { TextPieces().swap(places_[place]); }

  // The options written, in place order.
  std::size_t size() const;
  // The list's text, "[a,b]", appended to `pieces`; the places are emptied.
  void take_list(TextPieces& pieces);

 private:
  std::vector<TextPieces> places_;
};

// An overrun's text with the texts of its bailouts (in list order) in place
// of its `bailouts`, which must be empty.
TextPieces overrun_pieces(const plan::OverrunOption& option, OptionTexts bailouts);

// The pieces joined into one text, each freed once it is copied.
std::string join_pieces(TextPieces pieces);

}  // namespace quorvane::scenarios
