/*
 * Checks signature verification and key reading, first against signatures made by the test's own
 * signer and then against the real minisign tool. Keys and signatures are text files wrapped whole
 * in base64: read_public_key() unwraps a key, and verify_signature() checks the data and returns
 * the trusted comment, from which trusted_comment_version() takes the version. The failing cases
 * alter one good signature or key piece by piece and expect a fixed error or a refusal. The last
 * tests pin the configured public key and the layout a key must have.
 */
#include "update/minisign.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "config/fixed_values.hpp"
#include "support/update_fixtures.hpp"

namespace quorvane::update {
namespace {

using testing::base64_of;
using testing::ByteVector;
using testing::bytes_of;
using testing::read_file;
using testing::TempDir;
using testing::TestSigner;
using testing::write_file;

const std::string kFailed(kSignatureFailed);

// Throws on a bad key, so a key problem shows its own error and is not mistaken for a failed
// verification.
PublicKey key_of(const TestSigner& signer) {
  auto key = read_public_key(signer.public_key());
  if (!key) throw std::runtime_error(key.error());
  return *key;
}

TEST(Minisign, BothAlgorithmsVerify) {
  const TestSigner signer;
  const auto data = bytes_of("#!/bin/sh\necho 0.3.0\n");
  // "ED" signs a hash of the file and "Ed" the file itself, so the two take different paths and
  // both need a test.
  for (const char* algorithm : {"ED", "Ed"}) {
    const auto status = verify_signature(data, signer.sign(data, algorithm), key_of(signer));
    EXPECT_TRUE(status.ok()) << algorithm << ": " << status.error();
  }
  // A file of no bytes is valid input and has a valid signature.
  const ByteVector empty;
  EXPECT_TRUE(verify_signature(empty, signer.sign(empty), key_of(signer)).ok());
}

TEST(Minisign, AChangedFileFails) {
  const TestSigner signer;
  auto data = bytes_of("the program, version 0.3.0");
  for (const char* algorithm : {"ED", "Ed"}) {
    const std::string signature = signer.sign(data, algorithm);
    auto changed = data;
    // Flips the lowest bit of the sixth byte, turning the "r" of "program" into "s". The length
    // stays the same, so only the cryptographic check can notice.
    changed[5] ^= 0x01;
    EXPECT_EQ(verify_signature(changed, signature, key_of(signer)).error(), kFailed) << algorithm;
  }
}

TEST(Minisign, AnotherKeyIdIsReportedAsAnotherKey) {
  const TestSigner signer;
  const TestSigner other;
  const auto data = bytes_of("payload");
  // The key ids are compared first, which gives another signer its own error instead of a plain
  // failure.
  EXPECT_EQ(verify_signature(data, other.sign(data), key_of(signer)).error(), kDifferentKey);

  // The key id matches but the key does not: the signature itself fails.
  TestSigner impostor;
  impostor.set_key_id(signer.key_id());
  EXPECT_EQ(verify_signature(data, impostor.sign(data), key_of(signer)).error(), kFailed);
}

TEST(Minisign, TheTrustedCommentIsBoundByTheGlobalSignature) {
  const TestSigner signer;
  const auto data = bytes_of("payload");
  std::string text = signer.signature_text(data, "ED", "timestamp:1772366400\tfile:quorvane");
  const std::size_t at = text.find("file:quorvane");
  ASSERT_NE(at, std::string::npos);
  // Both names are 13 characters long, so the layout stays the same. The signature over the file
  // still holds; only the global signature, which also covers the comment, can refuse this.
  text.replace(at, 13, "file:attacker");
  EXPECT_EQ(verify_signature(data, base64_of(text), key_of(signer)).error(), kFailed);
}

TEST(Minisign, MalformedSignaturesFail) {
  const TestSigner signer;
  const auto data = bytes_of("payload");
  const std::string good = signer.signature_text(data);
  const auto line = [&](int n) {
    std::size_t start = 0;
    for (int i = 0; i < n; ++i) start = good.find('\n', start) + 1;
    return good.substr(start, good.find('\n', start) - start);
  };
  const std::string blob = line(1);
  auto decoded = codec::base64_decode(blob).value();
  decoded[1] = 'X';  // algorithm "EX"
  const std::string unknown_algorithm(decoded.begin(), decoded.end());

  // Each entry damages one part and keeps the rest from the good signature, and all of them must
  // end in the same error. Cutting four base64 characters from the blob removes exactly three
  // bytes, so it still decodes but is too short and begins inside the key id.
  const std::vector<std::string> signatures = {
      "",
      "not base64 at all!",
      base64_of(""),
      base64_of(line(0) + "\n" + blob + "\n"),                                         // two lines only
      base64_of("comment\n" + blob + "\n" + line(2) + "\n" + line(3) + "\n"),          // no comment prefix
      base64_of(line(0) + "\n" + blob + "\ncomment: x\n" + line(3) + "\n"),            // no trusted prefix
      base64_of(line(0) + "\n" + base64_of(unknown_algorithm) + "\n" + line(2) + "\n" + line(3) + "\n"),
      base64_of(line(0) + "\n" + blob.substr(4) + "\n" + line(2) + "\n" + line(3) + "\n"),  // short blob
      base64_of(line(0) + "\n" + blob + "\n" + line(2) + "\n" + base64_of("short") + "\n"),
      base64_of(good + "extra line\n"),
  };
  for (const std::string& signature : signatures) {
    EXPECT_EQ(verify_signature(data, signature, key_of(signer)).error(), kFailed) << signature;
  }
  // Line ends of either kind, and no final one, are all minisign's text.
  std::string crlf;
  for (char c : good) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  EXPECT_TRUE(verify_signature(data, base64_of(crlf), key_of(signer)).ok());
  EXPECT_TRUE(verify_signature(data, base64_of(good.substr(0, good.size() - 1)), key_of(signer)).ok());
}

// Runs the minisign program with `args`, no terminal and no output; true when
// it succeeds.
bool run_minisign(const std::vector<std::string>& args) {
  // execv() wants writable strings and a null pointer at the end. The pointers lead into program
  // and copies, so neither may change or go away before the call; copies is filled completely
  // before any pointer is taken. Building the list before fork() leaves the child with nothing but
  // system calls to make.
  std::vector<char*> argv;
  std::string program = QV_MINISIGN_PROGRAM;
  argv.push_back(program.data());
  std::vector<std::string> copies = args;
  for (std::string& arg : copies) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    // Input, output and errors all go to the null device, so the tool can neither wait for an
    // answer nor write into the test's output.
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    execv(argv[0], argv.data());
    // Reached only when execv() fails. _exit() ends the child without running the test program's
    // exit handlers a second time, and the parent sees 127 as a failure.
    _exit(127);
  }
  int status = 0;
  // WEXITSTATUS means something only after WIFEXITED, so a tool killed by a signal counts as
  // failed.
  return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Our verification against signatures the minisign tool itself made: both of
// its formats with the release's trusted comment, and the key of another
// signer refused.
TEST(Minisign, VerifiesWhatTheMinisignToolSigned) {
  ASSERT_TRUE(std::filesystem::exists(QV_MINISIGN_PROGRAM))
      << "minisign is not installed (scripts/install-deps installs it)";
  TempDir dir;
  const auto at = [&](const char* name) { return (dir.path() / name).string(); };
  for (const char* name : {"release", "other"}) {
    // -W makes the key without a password. Otherwise the tool would ask for one, and it has no
    // terminal to ask on.
    ASSERT_TRUE(run_minisign({"-G", "-W", "-p", at(name) + ".pub", "-s", at(name) + ".key"})) << name;
  }
  const std::string program = "#!/bin/sh\necho 0.3.0\n";
  write_file(at("Quorvane.AppImage"), program);
  const std::string trusted = "timestamp:1772366400\tfile:Quorvane.AppImage\tversion:0.3.0";
  // Signs the one program file with the given key and writes the signature under the given name;
  // extra carries the options that differ between the calls.
  const auto sign = [&](const char* key, const char* signature, std::vector<std::string> extra) {
    std::vector<std::string> args = {"-S", "-s", at(key), "-m", at("Quorvane.AppImage"), "-x", at(signature)};
    args.insert(args.end(), extra.begin(), extra.end());
    return run_minisign(args);
  };
  // Four signatures over the same file: the hashed format, the older one through -l, one without
  // -t so that the tool writes its own trusted comment, and one from the other key.
  ASSERT_TRUE(sign("release.key", "hashed.minisig", {"-t", trusted}));
  ASSERT_TRUE(sign("release.key", "legacy.minisig", {"-l", "-t", trusted}));
  ASSERT_TRUE(sign("release.key", "plain.minisig", {}));
  ASSERT_TRUE(sign("other.key", "other.minisig", {"-t", trusted}));

  // The tool writes plain text files, while the functions under test expect that text in base64,
  // so each file is wrapped before use.
  const auto key = read_public_key(base64_of(read_file(at("release.pub"))));
  ASSERT_TRUE(key.ok()) << key.error();
  const auto data = bytes_of(program);
  const auto signature = [&](const char* name) { return base64_of(read_file(at(name))); };
  for (const char* name : {"hashed.minisig", "legacy.minisig"}) {
    const auto verified = verify_signature(data, signature(name), *key);
    ASSERT_TRUE(verified.ok()) << name << ": " << verified.error();
    // A successful verification returns the trusted comment itself, without the prefix its line
    // carries in the file.
    EXPECT_EQ(*verified, trusted) << name;
    EXPECT_EQ(trusted_comment_version(*verified), "0.3.0") << name;
  }
  // minisign's own trusted comment names no version.
  const auto plain = verify_signature(data, signature("plain.minisig"), *key);
  ASSERT_TRUE(plain.ok()) << plain.error();
  EXPECT_TRUE(plain->starts_with("timestamp:")) << *plain;
  EXPECT_EQ(trusted_comment_version(*plain), std::nullopt);

  EXPECT_EQ(verify_signature(data, signature("other.minisig"), *key).error(), kDifferentKey);
  auto changed = data;
  // Replaces the final newline, so the length stays the same and both formats have to notice the
  // content.
  changed.back() = '!';
  EXPECT_EQ(verify_signature(changed, signature("hashed.minisig"), *key).error(), kFailed);
  EXPECT_EQ(verify_signature(changed, signature("legacy.minisig"), *key).error(), kFailed);
}

TEST(Minisign, TheVersionOfATrustedComment) {
  struct Case {
    const char* comment;
    std::optional<std::string> version;
  };
  // Fields are separated by tabs, and a field counts only when it begins with "version:". So
  // "file:version:0.3.0" names no version, while a real field after a misleading file name is
  // still found. "version:" alone gives an empty string, not nullopt, so a caller must still check
  // that the result is a version.
  for (const Case& c : std::vector<Case>{
           {"timestamp:1772366400\tfile:Quorvane.AppImage\tversion:0.3.0", "0.3.0"},
           // A space is part of a field's value, never a separator.
           {"version:1.2.3 file:x", "1.2.3 file:x"},
           {"file:a version:9.9.9", std::nullopt},
           {"timestamp:1772366400\tfile:a version:9.9.9\thashed", std::nullopt},
           {"file:a version:9.9.9\tversion:0.3.0", "0.3.0"},
           {"version:", ""},
           {"timestamp:1772366400\tfile:version:0.3.0\thashed", std::nullopt},
           {"release version:0.3.0 and version:0.4.0", std::nullopt},
           {"", std::nullopt},
       }) {
    EXPECT_EQ(trusted_comment_version(c.comment), c.version) << c.comment;
  }
}

TEST(Minisign, ConfiguredPublicKey) {
  // Base64 of 113 bytes of text: a 55-character comment naming the key id,
  // then the key line, which carries 42 bytes ("Ed", key id, Ed25519 key).
  const auto text = codec::base64_decode(config::fixed::kUpdaterPublicKey);
  ASSERT_TRUE(text.ok());
  // 55 characters of comment, 56 for the base64 of 42 bytes (42 / 3 * 4), and two newlines make
  // 113.
  EXPECT_EQ(text->size(), 113u);
  const std::string decoded(text->begin(), text->end());
  // Skips the first newline and drops the last: 113 - 55 - 2 leaves the 56 characters of the key
  // line.
  const std::string key_line = decoded.substr(decoded.find('\n') + 1, decoded.size() - decoded.find('\n') - 2);
  EXPECT_EQ(codec::base64_decode(key_line)->size(), 42u);

  const auto key = read_public_key(config::fixed::kUpdaterPublicKey);
  ASSERT_TRUE(key.ok()) << key.error();
  // The comment names the key id as 16 hex digits, least significant byte last.
  const std::array<std::uint8_t, 8> id{0x7A, 0x20, 0x5A, 0x65, 0x35, 0xE3, 0x67, 0x73};
  EXPECT_EQ(key->key_id, id);
  // The text shows the id backwards: the last byte, 0x73, is written first and the first byte,
  // 0x7A, last.
  EXPECT_NE(decoded.find("7367E335655A207A"), std::string::npos);
}

TEST(Minisign, MalformedPublicKeysAreRefused) {
  const TestSigner signer;
  const auto decoded = codec::base64_decode(signer.public_key()).value();
  const std::string text(decoded.begin(), decoded.end());
  const std::string comment = text.substr(0, text.find('\n'));
  const auto blob = codec::base64_decode(text.substr(comment.size() + 1, text.size() - comment.size() - 2)).value();
  std::string prehashed(blob.begin(), blob.end());
  // Turns "Ed" into "ED", which marks a kind of signature and never a key, while the length stays
  // at 42 bytes.
  prehashed[1] = 'D';

  // The unaltered key must pass, or the refusals below would prove nothing about the changes.
  EXPECT_TRUE(read_public_key(signer.public_key()).ok());
  for (const std::string& key : {std::string("not base64"), base64_of(comment + "\n"),
                                 base64_of("comment\n" + text.substr(comment.size() + 1)),
                                 base64_of(comment + "\n" + base64_of(prehashed) + "\n"),
                                 base64_of(comment + "\n" + base64_of(prehashed.substr(0, 41)) + "\n"),
                                 base64_of(text + "third line\n")}) {
    EXPECT_FALSE(read_public_key(key).ok()) << key;
  }
}

}  // namespace
}  // namespace quorvane::update
