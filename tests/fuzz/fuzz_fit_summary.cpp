// Feeds any bytes to the FIT reading and, when they decode, to the dive
// conversion: neither may crash, hang or leak whatever the input, a failure
// always names itself, and the import's answer is the text of the dive
// documents. Each input runs twice: as it is, and with its
// header and CRCs made valid, so mutations reach the message parser and not
// only the CRC refusals.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "computers/fit_builder.hpp"
#include "computers/garmin/fit_dives.hpp"
#include "computers/garmin/fit_import.hpp"
#include "json/write.hpp"

namespace {

using namespace quorvane::computers::garmin;

void exercise(const std::vector<std::uint8_t>& bytes) {
  const auto summary = read_fit_summary(bytes);
  if (!summary.ok()) {
    if (summary.error().empty()) std::abort();
    return;
  }
  const std::string text = quorvane::json::write(fit_to_imported_dives(*summary, 1), quorvane::json::KeyOrder::Sorted);
  if (text.empty() || text.front() != '[') std::abort();
  // What the import answers, written a sample at a time, is the same text.
  if (imported_dives_text(*summary, 1) != text) std::abort();
}

// The same bytes with the header's data size, header CRC and data CRC made
// to agree with them.
std::vector<std::uint8_t> with_valid_frame(std::vector<std::uint8_t> bytes) {
  if (bytes.size() < 16) return bytes;
  bytes[0] = 14;
  bytes[8] = '.';
  bytes[9] = 'F';
  bytes[10] = 'I';
  bytes[11] = 'T';
  const auto data_size = static_cast<std::uint32_t>(bytes.size() - 16);
  for (int i = 0; i < 4; ++i) bytes[4 + i] = static_cast<std::uint8_t>(data_size >> (8 * i));
  return quorvane::testing::fit_with_valid_crcs(std::move(bytes));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::uint8_t> bytes(data, data + size);
  exercise(bytes);
  exercise(with_valid_frame(std::move(bytes)));
  return 0;
}
