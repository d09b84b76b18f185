#pragma once
// Pieces shared by the plan readers' translation units.
#include <array>
#include <cstddef>
#include <string_view>

#include "json/read.hpp"
#include "plan/plan_config.hpp"

namespace quorvane::plan::read_detail {

// A reader of a data-less enumeration from its JSON names, in variant order.
template <class E, std::size_t N>
auto enum_of(const std::array<std::string_view, N>& names) {
  return [&names](const json::Value& v, json::Discipline discipline) -> Result<E> {
    QV_TRY_ASSIGN(index, json::read_enum_value(v, names, discipline));
    return static_cast<E>(index);
  };
}

// Record readers of the optional sub-records, for use as field readers (the
// public readers add "null gives none").
Result<ContingencyConfig> contingency_config(const json::Value& v);
Result<ScrConfig> scr_config(const json::Value& v);

}  // namespace quorvane::plan::read_detail
