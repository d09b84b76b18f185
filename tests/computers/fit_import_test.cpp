/*
 * Runs the FIT import on small files built in memory, both through the command dispatcher and by
 * direct calls. A builder makes the bytes, which then go in as Base64 text or as a file in a
 * temporary directory, and the JSON answer or the error text is compared. The fixture class owns
 * the command harness and that directory, which is made for each test and removed after it. Later
 * tests cover what must be turned away early: odd paths, pipes, oversized input and data without a
 * FIT header.
 */
#include "computers/garmin/fit_import.hpp"
#include "dispatch/command_set.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <fstream>
#include <string>
#include <vector>

#include "codec/base64.hpp"
#include "computers/fit_builder.hpp"
#include "json/parse.hpp"
#include "json/write.hpp"
#include "support/command_harness.hpp"

namespace quorvane::computers::garmin {
namespace {

using testing::FitBuilder;
using namespace quorvane::testing;

// Unix seconds: the manifest's start_time comes back as this very number, and its end_time is this
// plus the duration.
constexpr std::int64_t kStart = 1700000000;

// Builds one dive: a file message, a lap, two records a minute apart and, if asked for, a dive
// summary. The lap's length is in milliseconds, so 45.5 minutes become 2730000 and come back as a
// duration of 2730 s. The summary's depths are in millimetres: 18500 and 9750 return as 18.5 and
// 9.75. Its field 1 refers to the lap by the index in the lap's field 254, 0 in both.
std::vector<std::uint8_t> dive_file(double minutes, bool with_summary) {
  FitBuilder fit;
  fit.message(0, {fit_u32z(3, 3400001234), fit_u16(1, 1), fit_u16(2, 4223)});
  fit.message(19, {fit_timestamp(kStart), fit_u32(2, fit_time(kStart)),
                   fit_u32(7, static_cast<std::uint64_t>(minutes * 60000)), fit_u16(254, 0)});
  fit.message(20, {fit_timestamp(kStart), fit_u32(92, 1200)});
  fit.message(20, {fit_timestamp(kStart + 60), fit_u32(92, 18500)});
  if (with_summary) fit.message(268, {fit_u16(1, 0), fit_u32(3, 18500), fit_u32(2, 9750), fit_u32(10, 41)});
  return fit.finish();
}

// Goes through the JSON writer so that line breaks and NUL characters in a value are escaped;
// several tests below put such characters into a path or into Base64 text.
std::string args_of(std::string_view key, std::string_view value) {
  json::Value args = json::Value::object();
  args.push(std::string(key), std::string(value));
  return json::write(args);
}

std::string base64_args(const std::vector<std::uint8_t>& bytes) {
  return args_of("dataBase64", codec::base64_encode(bytes));
}

// Text that isn't JSON fails the test and gives a default value, since a function that returns a
// value can't use ASSERT.
json::Value parse(const std::string& text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v.ok()) << text;
  return v.ok() ? std::move(v).value() : json::Value();
}

class FitImport : public ::testing::Test {
 protected:
  std::filesystem::path temp_file(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const auto path = dir_ / name;
    // The stream is a temporary, destroyed at the end of this statement. That flushes and closes
    // the file, so the import finds all the bytes when the path is returned.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                               static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  // Runs after a failed ASSERT too, so no test leaves files behind for the next one.
  void TearDown() override { std::filesystem::remove_all(dir_); }

  const CommandHarness commands;
  // gtest makes a new fixture object for every test, so this initializer runs each time and brings
  // back the directory that TearDown removed. The process id keeps test programs running at the
  // same time out of each other's files.
  std::filesystem::path dir_ = [] {
    auto d = std::filesystem::temp_directory_path() / ("qv-fit-import-" + std::to_string(::getpid()));
    std::filesystem::create_directories(d);
    return d;
  }();
};

TEST_F(FitImport, ImportsOneDiveWithItsManifestEntry) {
  const auto answer = commands.call("import_garmin_fit_data", base64_args(dive_file(45.5, true)));
  ASSERT_TRUE(answer.ok()) << answer.message();
  const json::Value dives = parse(answer.json());
  ASSERT_EQ(dives.as_array().size(), 1u);
  // end_time is the start plus the duration: 1700000000 + 2730 = 1700002730. The record address is
  // all zeros because an imported file has the index 0.
  EXPECT_EQ(json::write(*dives.as_array()[0].find("manifest")),
            R"({"avg_depth":9.75,"computer_mode":"OC","depth_units":"meters","dive_number":41,"duration":2730,)"
            R"("end_time":1700002730,"id":"garmin-0-0","manifest_version":0,"max_depth":18.5,)"
            R"("record_address_end":[0,0,0,0],"record_address_start":[0,0,0,0],"start_time":1700000000})");
  const json::Value& log = *dives.as_array()[0].find("log");
  EXPECT_EQ(json::write(*log.find("closing")->find("product")), R"("descent_mk3i")");
  EXPECT_EQ(json::write(*log.find("closing")->find("serial_number")), R"("3400001234")");
  EXPECT_EQ(log.find("samples")->as_array().size(), 2u);
  // The same file from a path gives the same answer.
  const auto from_path = commands.call("import_garmin_fit", args_of("path", temp_file("dive.fit", dive_file(45.5, true)).string()));
  EXPECT_EQ(from_path.json(), answer.json());
}

TEST_F(FitImport, ADiveWithoutSummaryHasDefaults) {
  // The records still reach 18500, but the maximum depth below is 0.0: it comes from the summary
  // and is not worked out from the samples.
  const auto answer = commands.call("import_garmin_fit_data", base64_args(dive_file(10, false)));
  ASSERT_TRUE(answer.ok()) << answer.message();
  // The manifest is copied, not bound by reference, because the parsed document is a temporary
  // that is gone after this statement.
  const json::Value manifest = *parse(answer.json()).as_array()[0].find("manifest");
  EXPECT_EQ(json::write(*manifest.find("dive_number")), "0");
  EXPECT_EQ(json::write(*manifest.find("max_depth")), "0.0");
  EXPECT_EQ(json::write(*manifest.find("avg_depth")), "null");
}

TEST(FitImportedDives, NumbersDivesAndFilesInTheirIds) {
  FitFileSummary summary;
  summary.dives.resize(3);
  // JSON has no NaN, so this depth must be written as null for the answer to stay parseable.
  summary.dives[1].max_depth = std::numeric_limits<double>::quiet_NaN();
  const json::Value first = fit_to_imported_dives(summary, 0);
  ASSERT_EQ(first.as_array().size(), 3u);
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(*first.as_array()[k].find("manifest")->find("id"), json::Value("garmin-0-" + std::to_string(k)));
  }
  EXPECT_EQ(json::write(*first.as_array()[1].find("manifest")->find("max_depth")), "null");
  const json::Value other = fit_to_imported_dives(summary, 258);
  const json::Value& manifest = *other.as_array()[0].find("manifest");
  EXPECT_EQ(*manifest.find("id"), json::Value("garmin-258-0"));
  // The file index is stored with its low byte first in four bytes: 258 = 1 * 256 + 2 gives 2, 1,
  // 0, 0. Start and end hold the same address.
  EXPECT_EQ(json::write(*manifest.find("record_address_start")), "[2,1,0,0]");
  EXPECT_EQ(json::write(*manifest.find("record_address_end")), "[2,1,0,0]");
  EXPECT_EQ(json::write(fit_to_imported_dives(FitFileSummary{}, 0)), "[]");
}

TEST_F(FitImport, AnswersEachFailureWithItsText) {
  // A lap without records is a valid file with no dive to show, so the first case expects success
  // and an empty list.
  FitBuilder empty_lap;
  empty_lap.message(19, {fit_timestamp(kStart), fit_u32(2, fit_time(kStart)), fit_u32(7, 60000)});
  const std::string text = "Just a text file.\n";
  const std::string encoded = codec::base64_encode(dive_file(10, true));
  // The line break is symbol 10 in ASCII and lands at offset 8, the two numbers in the expected
  // message.
  const std::string with_break = encoded.substr(0, 8) + "\n" + encoded.substr(8);
  // Five bytes encode to eight symbols, the last of them "=". Taking that away leaves seven, which
  // is no whole number of groups of four.
  std::string unpadded = codec::base64_encode(std::vector<std::uint8_t>{1, 2, 3, 4, 5});
  unpadded.pop_back();

  struct Case {
    std::string command;
    std::string args;
    bool ok;
    // The JSON answer if ok is true, otherwise the error message.
    std::string answer;
  };
  const std::vector<Case> cases = {
      {"import_garmin_fit_data", base64_args(empty_lap.finish()), true, "[]"},
      {"import_garmin_fit_data", args_of("dataBase64", with_break), false, "Invalid base64: Invalid symbol 10, offset 8."},
      {"import_garmin_fit_data", args_of("dataBase64", unpadded), false, "Invalid base64: Invalid padding"},
      {"import_garmin_fit_data", base64_args(std::vector<std::uint8_t>(text.begin(), text.end())), false,
       "parser error: 'header size' at position: 0x0"},
      {"import_garmin_fit", args_of("path", "/nonexistent/dive.fit"), false,
       "Could not read /nonexistent/dive.fit: No such file or directory"},
      {"import_garmin_fit", args_of("path", dir_.string()), false,
       "Could not read " + dir_.string() + ": not a regular file"},
  };
  for (const Case& c : cases) {
    const auto answer = commands.call(c.command, c.args);
    EXPECT_EQ(answer.ok(), c.ok) << c.answer;
    EXPECT_EQ(c.ok ? answer.json() : answer.message(), c.answer);
  }
}

// A path is opened as given or not at all, and a message quotes at most the
// start of it.
TEST_F(FitImport, APathIsTakenWholeAndQuotedBriefly) {
  const std::string ok = temp_file("ok.fit", dive_file(10, true)).string();
  // The part before the NUL names a file that exists and imports well. Handing the path to a C
  // function would cut it there and open that file, so success here would mean the wrong file was
  // read.
  const auto cut = commands.call("import_garmin_fit", args_of("path", ok + std::string(1, '\0') + ".anything"));
  EXPECT_FALSE(cut.ok());
  EXPECT_EQ(cut.message(), "Could not read " + ok + "\\0.anything: the path holds a NUL character");

  // A path as long as the command's text bound lets it be is read and
  // quoted briefly; a longer text is refused before it is read.
  const std::string long_path = "/" + std::string(dispatch::kMaxPathRequestBytes - 100, 'a') + "\n.fit";
  const auto refused = commands.call("import_garmin_fit", args_of("path", long_path));
  EXPECT_FALSE(refused.ok());
  EXPECT_EQ(refused.message(), "Could not read " + long_path.substr(0, 100) + "…: File name too long");
  const auto unread = commands.call("import_garmin_fit", args_of("path", "/" + std::string(1024 * 1024, 'a')));
  EXPECT_EQ(unread.message(), "This request is too large to read: import_garmin_fit takes at most 32 KiB of text, "
                              "far more than any of its requests needs. Send a smaller request.");
}

TEST_F(FitImport, RefusesAFifoWithoutWaitingForAWriter) {
  const auto fifo = dir_ / "pipe.fit";
  // Opening a FIFO for reading normally blocks until someone opens it for writing. Nobody does
  // here, so an import that opened it that way would hang the test instead of failing it.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto answer = commands.call("import_garmin_fit", args_of("path", fifo.string()));
  EXPECT_EQ(answer.message(), "Could not read " + fifo.string() + ": not a regular file");
}

TEST_F(FitImport, RefusesMoreThan8MiB) {
  const auto big = dir_ / "big.fit";
  { std::ofstream(big, std::ios::binary).put('\0'); }
  // One byte over the limit, the smallest size that must be refused.
  std::filesystem::resize_file(big, kFitImportMaxBytes + 1);  // sparse: no disk is written
  EXPECT_EQ(import_fit_path(big.string()).error(), "Could not read " + big.string() + ": the file is larger than 8 MiB");

  // 11,184,812 symbols carry 8 MiB and one byte, or 8 MiB with "=".
  std::string text(11184812, 'A');
  // Four symbols carry three bytes: 11184812 / 4 * 3 = 8388609, one more than 8 * 1024 * 1024.
  EXPECT_EQ(import_fit_base64(text).error(), "FIT data is larger than 8 MiB");
  text[text.size() - 1] = '=';
  // Now the size is exactly at the limit. The data still isn't a FIT file, since the letter A
  // decodes to zero bits, so the test only rules out the size message.
  EXPECT_NE(import_fit_base64(text).error(), "FIT data is larger than 8 MiB");
  // Padding alone is a Base64 fault, not a size.
  EXPECT_EQ(import_fit_base64("==").error().rfind("Invalid base64: ", 0), 0u);
}

// Data or a file that is no FIT file is refused on its first bytes, before
// the rest is decoded or read: what follows a wrong header is never looked at.
TEST_F(FitImport, RefusesWhatIsNoFitFileOnItsHeader) {
  // The text is 48 bytes long, a multiple of three, so its Base64 has no padding and the
  // characters added below follow on directly. If everything were decoded first, they would lead
  // to an "Invalid base64" message instead of the header one.
  const std::string text = "Just a text file, long enough to hold a header.\n";
  EXPECT_EQ(import_fit_base64(codec::base64_encode(std::vector<std::uint8_t>(text.begin(), text.end())) + "*not Base64*")
                .error(),
            "parser error: 'header size' at position: 0x0");
}

}  // namespace
}  // namespace quorvane::computers::garmin
