/*
 * Runs the update installer against real files in a scratch folder. Most tests build an
 * InstallFixture, sign a payload with its signer and hand both to install(), which stages the
 * bytes beside the target and calls install_update(). They then check either the target's new
 * content and mode or, through expect_untouched(), that a refusal left the folder as it was. The
 * other tests read or unpack a staged file directly, sweep up leftovers of a killed install, or
 * look up the running copy. The tests need Linux, since they fork and read /proc/self/exe.
 */
#include "update/install.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "support/update_fixtures.hpp"
#include "update/archive.hpp"

namespace quorvane::update {
namespace {

using testing::ArchiveMember;
using testing::ByteVector;
using testing::bytes_of;
using testing::make_tar_gz;
using testing::read_file;
using testing::TempDir;
using testing::TestSigner;
using testing::write_file;

// Both scripts have the same length, so only their content, never their size, tells the old
// program from the new one.
constexpr std::string_view kOldProgram = "#!/bin/sh\necho 0.2.0\n";
constexpr std::string_view kNewProgram = "#!/bin/sh\necho 0.3.0\n";

// A copy of the running program in a scratch folder, and the key its
// updates are signed with.
struct InstallFixture {
  // Members are initialised in the order they are declared: target needs dir and key needs signer,
  // so swapping these lines would read an object that is not built yet.
  TempDir dir;
  std::filesystem::path target = dir.path() / "quorvane";
  TestSigner signer;
  PublicKey key = read_public_key(signer.public_key()).value();

  InstallFixture() { write_file(target, kOldProgram, 0755); }

  // Stands in for a finished download by writing all the bytes to a new staged file in the
  // target's folder. Failures throw because gtest's ASSERT macros work only in functions that
  // return void; gtest reports the exception as a test failure.
  StagedFile downloaded(std::span<const std::uint8_t> bytes) {
    auto file = StagedFile::create_beside(target);
    if (!file) throw std::runtime_error(file.error());
    if (!file->append(bytes)) throw std::runtime_error("cannot write the staged file");
    // Moves the staged file out of the result, so the caller owns it and its lifetime decides how
    // long the file stays in the folder.
    return std::move(file).value();
  }
  // Each call stages a new file, so one fixture can install several times. The versions are the
  // offered one first, then the running one. The key is the fixture's own whoever made the
  // signature, which is how a foreign signer gets refused.
  Status install(std::span<const std::uint8_t> bytes, const std::string& signature,
                 const UpdateVersions& versions = {"0.3.0", "0.2.0"}) {
    return install_update(downloaded(bytes), signature, key, versions, target);
  }
  // Nothing changed: the old program as it was, and no file left behind.
  void expect_untouched() {
    EXPECT_EQ(read_file(target), kOldProgram);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"quorvane"});
  }
};

TEST(Install, ReplacesTheProgramAndMakesItExecutable) {
  InstallFixture f;
  // The fixture wrote the program with 0755. Narrowing it to 0700 first shows that the mode
  // checked below comes from the old program and is not a fixed default.
  chmod(f.target.c_str(), 0700);
  const auto payload = bytes_of(kNewProgram);
  const Status status = f.install(payload, f.signer.sign(payload));
  ASSERT_TRUE(status.ok()) << status.error();
  EXPECT_EQ(read_file(f.target), kNewProgram);
  EXPECT_EQ(f.dir.entries(), std::vector<std::string>{"quorvane"});
  struct stat st {};
  ASSERT_EQ(stat(f.target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);  // the owner's permissions, no more

  // The second round starts from a program that nobody can execute and signs with the other
  // algorithm, "Ed". There are no execute bits to carry over here, so the install has to add them
  // for everyone, while 0700 above stayed 0700.
  write_file(f.target, kOldProgram, 0644);
  ASSERT_TRUE(f.install(payload, f.signer.sign(payload, "Ed")).ok());
  EXPECT_TRUE(testing::is_executable_by_all(f.target));
}

TEST(Install, UnpacksATarArchiveOfOneFile) {
  InstallFixture f;
  // The member's name differs from the target's on purpose: the unpacked program must land under
  // the target's name. The signature below covers the archive's bytes, not the program inside.
  const auto archive = make_tar_gz({{"quorvane.AppImage", std::string(kNewProgram)}});
  const Status status = f.install(archive, f.signer.sign(archive));
  ASSERT_TRUE(status.ok()) << status.error();
  EXPECT_EQ(read_file(f.target), kNewProgram);
  EXPECT_TRUE(testing::is_executable_by_all(f.target));
  EXPECT_EQ(f.dir.entries(), std::vector<std::string>{"quorvane"});
}

TEST(Install, ABadSignatureChangesNothing) {
  InstallFixture f;
  auto payload = bytes_of(kNewProgram);
  const std::string signature = f.signer.sign(payload);
  // The signature is made before this line, so it no longer fits. One flipped bit turns the final
  // newline, 0x0A, into 0x2A and leaves the length alone.
  payload.back() ^= 0x20;
  EXPECT_EQ(f.install(payload, signature).error(), kSignatureFailed);
  f.expect_untouched();

  // This signature does fit the altered payload, but it comes from another key, so the error is
  // kDifferentKey and not kSignatureFailed.
  const TestSigner other;
  EXPECT_EQ(f.install(payload, other.sign(payload)).error(), kDifferentKey);
  f.expect_untouched();
}

// The signature vouches for the version as well as the file: a genuine
// older build offered under a newer version, or a signature that names no
// version, installs nothing.
TEST(Install, TheSignedVersionMustBeTheOfferedOneAndNewer) {
  const auto payload = bytes_of(kNewProgram);
  const std::string prefix = "Failed to install the update: ";
  struct Case {
    std::string trusted_comment;
    UpdateVersions versions;
    std::string error;  // empty: installs
  };
  // The rows also fix the order of the checks. Signed 0.1.0, offered 0.3.0 and running 0.2.0
  // breaks both rules, and the error is the one about not being newer, so that check comes before
  // the match with the offered version. The row with 0.10.0 over 0.9.1 needs numbers compared as
  // numbers, since as text 0.10.0 sorts first. Two version fields count as none, even when one of
  // them is right.
  const std::vector<Case> cases = {
      {"timestamp:1772366400\tfile:update\tversion:0.3.0", {"0.3.0", "0.2.0"}, ""},
      {"version:0.10.0", {"0.10.0", "0.9.1"}, ""},
      {"version:0.1.0", {"0.3.0", "0.2.0"},
       "the update is signed as version 0.1.0, which is not newer than the running version 0.2.0"},
      {"version:0.2.0", {"0.2.0", "0.2.0"},
       "the update is signed as version 0.2.0, which is not newer than the running version 0.2.0"},
      {"version:0.2.0-rc.1", {"0.2.0", "0.2.0"},
       "the update is signed as version 0.2.0-rc.1, which is not newer than the running version 0.2.0"},
      {"version:0.3.0", {"0.4.0", "0.2.0"}, "the update is signed as version 0.3.0, not as the offered version 0.4.0"},
      {"timestamp:1772366400\tfile:update\thashed", {"0.3.0", "0.2.0"},
       "the signature does not name the update's version"},
      {"version:0.3.0\tversion:0.1.0", {"0.3.0", "0.2.0"}, "the signature does not name the update's version"},
      // A space separates no fields: this comment names a file, not a version.
      {"file:a version:9.9.9", {"9.9.9", "0.2.0"}, "the signature does not name the update's version"},
      {"version:latest", {"0.3.0", "0.2.0"}, "the signature names \"latest\" as the version, which is not a version"},
  };
  for (const Case& c : cases) {
    // A new fixture for each case, because a case that installs replaces the program the next one
    // expects to find.
    InstallFixture f;
    // Builds the signature from its text form, which lets the case choose the trusted comment; the
    // comment is signed too, so only its wording can cause a refusal.
    const std::string signature = testing::base64_of(f.signer.signature_text(payload, "ED", c.trusted_comment));
    const Status status = f.install(payload, signature, c.versions);
    if (c.error.empty()) {
      EXPECT_TRUE(status.ok()) << c.trusted_comment << ": " << status.error();
      EXPECT_EQ(read_file(f.target), kNewProgram);
    } else {
      // A case that installs by mistake shows up as "installed" in the mismatch instead of reading
      // an error that is not there.
      EXPECT_EQ(status.ok() ? "installed" : status.error(), prefix + c.error) << c.trusted_comment;
      f.expect_untouched();
    }
  }
}

TEST(Install, ArchivesOfAnyOtherShapeChangeNothing) {
  const std::string program(kNewProgram);
  struct Case {
    std::vector<ArchiveMember> members;
    const char* reason;
  };
  // The regular entry with a link target "a" is reported as a link although it is also the second
  // entry, so an entry's kind is judged before the count. The folder entry is refused in the same
  // way, even though only one real file follows it. The path bin/../../quorvane starts inside the
  // archive's root but climbs out of it: one step down, two steps up.
  const std::vector<Case> cases = {
      {{}, "the archive holds no file"},
      {{{"a", program}, {"b", program}}, "the archive holds more than one file"},
      {{{"/usr/bin/quorvane", program}}, "the archive holds the unsafe path \"/usr/bin/quorvane\""},
      {{{"../quorvane", program}}, "the archive holds the unsafe path \"../quorvane\""},
      {{{"bin/../../quorvane", program}}, "the archive holds the unsafe path \"bin/../../quorvane\""},
      {{{"quorvane", "", AE_IFLNK, "/bin/sh"}}, "the archive holds the link \"quorvane\""},
      {{{"a", program}, {"quorvane", "", AE_IFREG, "a"}}, "the archive holds the link \"quorvane\""},
      {{{"bin", "", AE_IFDIR}, {"bin/quorvane", program}}, "the archive holds \"bin/\", which is not a regular file"},
  };
  for (const Case& c : cases) {
    InstallFixture f;
    const auto archive = make_tar_gz(c.members);
    // Each archive carries a valid signature, so the refusal can only come from what the archive
    // holds.
    EXPECT_EQ(f.install(archive, f.signer.sign(archive)).error(),
              std::string("Failed to install the update: ") + c.reason);
    f.expect_untouched();
  }
}

TEST(Install, UnpackingIsBounded) {
  InstallFixture f;
  // 1,572,864 bytes, half as much again as the limit of 1,048,576 passed below. A run of one
  // letter compresses to very little, so the limit has to apply to the unpacked bytes, not to the
  // size of the archive.
  const auto archive = make_tar_gz({{"quorvane", std::string(3 * 1024 * 1024 / 2, 'x')}});
  auto staged = f.downloaded(archive);
  std::uint64_t received = 0;
  const Status status = unpack_single_file(
      staged.fd(),
      [&](std::span<const std::uint8_t> chunk) {
        received += chunk.size();
        return ok_status();
      },
      1024 * 1024);
  EXPECT_EQ(status.error(), "the file is larger than 1 MiB");
  // The bytes are counted as they are handed over, so a chunk that crosses the limit must be
  // refused before it reaches the callback, not after.
  EXPECT_LE(received, 1024u * 1024);
}

TEST(Install, WhatTheDownloadedFileIs) {
  InstallFixture f;
  struct Case {
    ByteVector bytes;
    PayloadKind kind;
  };
  // Whatever is not compressed counts as a program, even an empty file. The ELF literal is split
  // in two because a hex escape takes every hex digit after it: written in one piece, \x7fE would
  // swallow the E.
  for (const Case& c : {Case{bytes_of(kNewProgram), PayloadKind::Program},
                        Case{bytes_of("\x7f" "ELF\x02\x01\x01"), PayloadKind::Program}, Case{{}, PayloadKind::Program},
                        Case{make_tar_gz({{"quorvane", "x"}}), PayloadKind::TarArchive}}) {
    auto staged = f.downloaded(c.bytes);
    const auto kind = payload_kind(staged.fd());
    ASSERT_TRUE(kind.ok()) << kind.error();
    EXPECT_EQ(*kind, c.kind);
  }
  // Compressed, but no tar archive inside: neither a program nor an update.
  auto gzip = make_tar_gz({{"quorvane", std::string(kNewProgram)}});
  // Half of the stream still begins like gzip but ends too early to yield an archive. That has to
  // be an error; falling back to Program would install compressed bytes as the program.
  gzip.resize(gzip.size() / 2);
  auto staged = f.downloaded(gzip);
  EXPECT_FALSE(payload_kind(staged.fd()).ok());
}

TEST(Install, StagedFilesGoUnlessInstalled) {
  InstallFixture f;
  {
    // The two entries are the program and the staged file. The inner block ends the staged file's
    // life, and its destructor takes the file out of the folder.
    auto staged = f.downloaded(bytes_of("partial"));
    EXPECT_EQ(f.dir.entries().size(), 2u);
    EXPECT_EQ(staged.path().parent_path(), f.dir.path());
  }
  f.expect_untouched();

  // The target does not exist, so a correctly signed and newer update still fails. The staged file
  // must go on this path too, and no file named "gone" may appear.
  const auto missing = install_update(f.downloaded(bytes_of(kNewProgram)), f.signer.sign(bytes_of(kNewProgram)), f.key,
                                      {"0.3.0", "0.2.0"}, f.dir.path() / "gone");
  EXPECT_TRUE(missing.error().starts_with("Failed to install the update: ")) << missing.error();
  f.expect_untouched();
}

// Sets a file's modification time `seconds` into the past.
void age(const std::filesystem::path& path, int seconds) {
  // The shift is relative to the file's present time, so ageing a file twice adds up. The file
  // must exist, or the call throws.
  std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) - std::chrono::seconds(seconds));
}

// What a download or install killed midway leaves beside the program goes at
// the next start or check; a download still running, or anything that is not
// ours, stays.
TEST(Install, LeftoversOfAnInterruptedInstallAreRemoved) {
  InstallFixture f;
  const auto at = [&](const std::string& name) { return f.dir.path() / name; };
  write_file(at(".quorvane.update-a1B2c3"), "killed download");
  age(at(".quorvane.update-a1B2c3"), 3600);
  write_file(at(".quorvane.update-Zz9Yy8"), "just written");  // too recent to tell
  // A staged name ends in exactly six characters: this one has three and the next has seven. Both
  // are aged below, so only the name can save them.
  write_file(at(".quorvane.update-abc"), "not a staged name");
  write_file(at(".quorvane.update-a1B2c3d"), "not a staged name");
  write_file(at(".other.update-a1B2c3"), "another program's");
  write_file(at("notes.txt"), "the diver's");
  // "folder" has six letters, as "linked" does below, so both names look staged and only the kind
  // of entry, a folder or a symlink, keeps them.
  std::filesystem::create_directory(at(".quorvane.update-folder"));
  write_file(at("kept"), "a link's target");
  std::filesystem::create_symlink(at("kept"), at(".quorvane.update-linked"));
  // The symlink is left out of this list because last_write_time follows links and would change
  // "kept" instead.
  for (const char* name : {".quorvane.update-abc", ".quorvane.update-a1B2c3d", ".other.update-a1B2c3", "notes.txt",
                           ".quorvane.update-folder", "kept"}) {
    age(at(name), 3600);
  }
  // Lives until the end of the test. It is aged past the limit like the killed download, so only
  // the hold on it can keep it from both sweeps.
  auto running = f.downloaded(bytes_of("a download in progress"));  // held by a live install
  age(running.path(), 3600);

  EXPECT_EQ(remove_stale_staged_files(f.target), std::vector<std::filesystem::path>{at(".quorvane.update-a1B2c3")});
  auto names = f.dir.entries();
  // Folder order is not fixed and the running file's name is not known in advance, so both lists
  // are sorted before they are compared.
  std::sort(names.begin(), names.end());
  std::vector<std::string> expected = {".other.update-a1B2c3",     ".quorvane.update-Zz9Yy8",  ".quorvane.update-a1B2c3d",
                                       ".quorvane.update-abc",     ".quorvane.update-folder",  ".quorvane.update-linked",
                                       "kept",                     "notes.txt",                "quorvane",
                                       running.path().filename().string()};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected);
  EXPECT_EQ(read_file(at("kept")), "a link's target");

  // An install killed midway: its staged file stays, its lock goes with it.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto staged = StagedFile::create_beside(f.target);
    _exit(staged && staged->append(bytes_of("half a download")).ok() ? 0 : 1);  // no destructor runs
  }
  int wstatus = 0;
  // The child must have ended before anything is counted or swept: until then its file may be
  // unwritten or still locked.
  ASSERT_EQ(waitpid(child, &wstatus, 0), child);
  ASSERT_EQ(WEXITSTATUS(wstatus), 0);
  EXPECT_EQ(f.dir.entries().size(), expected.size() + 1);
  // With a minimum age of zero, being recent protects nothing. The folder goes from 11 entries to
  // 9: the 10 expected ones and the child's file, less the two removed. The symlink and the
  // running download still stay.
  EXPECT_EQ(remove_stale_staged_files(f.target, std::chrono::seconds(0)).size(), 2u);  // it, and the recent one
  EXPECT_EQ(f.dir.entries().size(), expected.size() - 1);
  EXPECT_FALSE(std::filesystem::exists(at(".quorvane.update-Zz9Yy8")));
  EXPECT_TRUE(std::filesystem::exists(running.path()));
}

TEST(Install, TheRunningCopy) {
  TempDir dir;
  write_file(dir.path() / "Quorvane.AppImage", "appimage");
  std::filesystem::create_symlink(dir.path() / "Quorvane.AppImage", dir.path() / "link.AppImage");

  const RunningCopy appimage = find_running_copy((dir.path() / "link.AppImage").c_str());
  // The path is compared in canonical form because the scratch folder may itself be reached
  // through a symlink.
  EXPECT_EQ(appimage.path, std::filesystem::canonical(dir.path() / "Quorvane.AppImage"));
  EXPECT_EQ(appimage.bundle_type, "appimage");

  // Without an AppImage path the lookup falls back to this process's own executable. The relative
  // path and the missing file below are not taken for an AppImage either.
  const RunningCopy self = find_running_copy(nullptr);
  EXPECT_EQ(self.path, std::filesystem::canonical("/proc/self/exe"));
  EXPECT_EQ(self.bundle_type, "binary");
  EXPECT_EQ(find_running_copy("relative/Quorvane.AppImage").bundle_type, "binary");
  EXPECT_EQ(find_running_copy((dir.path() / "missing.AppImage").c_str()).bundle_type, "binary");
}

}  // namespace
}  // namespace quorvane::update
