/*
 * Drives the two save commands through a real dispatcher with a scripted dialog, and the file
 * writer beneath them directly against real files, links and FIFOs. A test sets the dialog's
 * answer, sends JSON with Saver::call, then checks both the answer text and what is on the disk.
 * Tests of the writer alone go through write_text_file or write_file_replacing. Listing the
 * directory afterwards shows a leftover temporary file as an extra name. Limits and user ids
 * belong to the whole process, so tests that change them do it in a forked child, which reports
 * through its exit code.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>

#include "app/save_file.hpp"
#include "dispatch/dispatcher.hpp"

namespace quorvane::app {
namespace {

namespace fs = std::filesystem;

// A directory for one test, with a random number in its name so that runs side by side do not
// share it. Tests that also use a Saver declare this first, so it is removed only after the
// dispatcher and runtime are gone.
class TempDir {
 public:
  TempDir() : path_(fs::temp_directory_path() / ("qv-save-" + std::to_string(std::random_device{}()))) {
    fs::create_directories(path_);
  }
  ~TempDir() {
    // The error_code overload reports failure without a filesystem exception; one leaving a
    // destructor would end the process.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }
  // Sorted because directory order is unspecified while ElementsAre compares in order. Only the
  // top level is listed: a subfolder appears as one name, without its contents.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(path_)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

 private:
  fs::path path_;
};

// A file that cannot be opened reads as an empty string, just as an empty file does, so a test
// that expects "" may also need to check that the file exists.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
void write_text(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
// The span only borrows the text's bytes, so text must live until the write returns.
Status write_text_file(const fs::path& target, const std::string& text) {
  return write_file_replacing(target, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// Declared here because the initialiser of Saver's runtime calls it before its definition.
runtime::RuntimeOptions small_runtime();

// Answers the dialog with a fixed location (or a cancel) and remembers the
// names it was asked with.
class FakeDialog final : public SaveDialog {
 public:
  // The name is recorded before the fault is thrown, so a crashing dialog still counts as asked.
  // The tests set answer and fault without the lock, so change them only while no command is
  // running.
  std::optional<SaveLocation> choose_save_location(const std::string& suggested_name) override {
    std::lock_guard lock(m_);
    asked.push_back(suggested_name);
    if (fault) throw std::runtime_error("the chooser crashed");
    return answer;
  }
  std::vector<std::string> asked;
  // Empty stands for a cancelled dialog, which the commands answer with false. Otherwise it holds
  // a path or a NonLocalLocation.
  std::optional<SaveLocation> answer;
  bool fault = false;

 private:
  std::mutex m_;
};

// Calls one save command through the dispatcher and waits for its answer:
// "ok <json>" or "err <message>".
class Saver {
 public:
  Saver() {
    dispatch::Registry registry;
    register_save_commands(registry, dialog);
    dispatcher_ = std::make_unique<dispatch::Dispatcher>(std::move(registry), rt_);
  }
  // The answer may come from another thread, so it is stored under m and awaited on cv. The
  // command is dispatched before m is taken here, so a responder that runs inside dispatch_command
  // can lock it too.
  std::string call(const std::string& command, const std::string& json) {
    std::mutex m;
    std::condition_variable cv;
    std::optional<std::string> answer;
    dispatch::Invocation inv;
    inv.command = command;
    inv.payload = dispatch::JsonText{json};
    inv.responder = dispatch::Responder([&](dispatch::Answer a) {
      std::lock_guard lock(m);
      answer = a.ok() ? "ok " + a.json() : "err " + a.message();
      // Notifying while m is held keeps the waiting thread from returning, and destroying cv,
      // before notify_all has finished.
      cv.notify_all();
    });
    EXPECT_TRUE(dispatcher_->dispatch_command(std::move(inv)));
    std::unique_lock lock(m);
    // The predicate is tested before sleeping, so an answer that came before the wait began is not
    // missed.
    if (!cv.wait_for(lock, std::chrono::seconds(20), [&] { return answer.has_value(); })) return "no answer";
    return *answer;
  }
  std::shared_ptr<FakeDialog> dialog = std::make_shared<FakeDialog>();

 private:
  // Declared before dispatcher_, which is built on it: members are destroyed in reverse order, so
  // the dispatcher goes first.
  runtime::Runtime rt_{small_runtime()};
  std::unique_ptr<dispatch::Dispatcher> dispatcher_;
};

runtime::RuntimeOptions small_runtime() {
  runtime::RuntimeOptions options;
  options.worker_threads = 2;
  options.blocking_threads = 2;
  return options;
}

// Adds quotes but escapes nothing. A backslash and n in s therefore reach the JSON parser as an
// escape and become a line feed.
std::string json_string(const std::string& s) { return "\"" + s + "\""; }

TEST(SaveFile, CancellingWritesNothingAndAnswersFalse) {
  TempDir dir;
  Saver saver;
  EXPECT_EQ(saver.call("save_text_file", R"({"defaultName":"codes.txt","contents":"x"})"), "ok false");
  // The payload is valid Base64, so the cancel alone decides the answer. The empty suggested name
  // must reach the dialog unchanged.
  EXPECT_EQ(saver.call("save_binary_file", R"({"defaultName":"","contentsBase64":"QUJD"})"), "ok false");
  EXPECT_THAT(saver.dialog->asked, ::testing::ElementsAre("codes.txt", ""));
  EXPECT_TRUE(dir.names().empty());
}

TEST(SaveFile, TextIsWrittenAsItsUtf8Bytes) {
  TempDir dir;
  Saver saver;
  const fs::path target = dir.path() / "codes.txt";
  saver.dialog->answer = target;
  EXPECT_EQ(saver.call("save_text_file", R"({"defaultName":"codes.txt","contents":"ppO₂ 1.4\r\nÆ\n"})"), "ok true");
  // The JSON escapes become CR LF and LF, and no line end may be translated on the way to the
  // disk. U+2082 takes the three bytes e2 82 82, and U+00C6 the two bytes c3 86.
  EXPECT_EQ(read_file(target), "ppO\xe2\x82\x82 1.4\r\n\xc3\x86\n");
  // Empty contents are still a save, not a cancel: the earlier text must go and the file must
  // remain with size 0.
  EXPECT_EQ(saver.call("save_text_file", R"({"defaultName":"codes.txt","contents":""})"), "ok true");
  EXPECT_TRUE(fs::exists(target));
  EXPECT_EQ(fs::file_size(target), 0u);
  EXPECT_THAT(dir.names(), ::testing::ElementsAre("codes.txt"));  // no temporary file left behind
}

TEST(SaveFile, Base64IsDecodedStrictlyBeforeTheDialogOpens) {
  TempDir dir;
  Saver saver;
  const fs::path target = dir.path() / "plan.pdf";
  saver.dialog->answer = target;
  // Q, U, J, D stand for 16, 20, 9, 3; their 24 bits regroup into the bytes 41 42 43, which is
  // ABC.
  EXPECT_EQ(saver.call("save_binary_file", R"({"defaultName":"plan.pdf","contentsBase64":"QUJD"})"), "ok true");
  EXPECT_EQ(read_file(target), "ABC");
  EXPECT_EQ(saver.call("save_binary_file", R"({"defaultName":"plan.pdf","contentsBase64":""})"), "ok true");
  EXPECT_EQ(read_file(target), "");
  // Two saves, two questions. The count must still be two after the bad inputs below, which shows
  // that they are refused before the user is asked for a place.
  ASSERT_EQ(saver.dialog->asked.size(), 2u);

  struct Case {
    const char* base64;
    const char* error;
  };
  // Offsets count bytes from zero: in "QU D" the space, byte 32, is at 2. The characters - and _
  // from the URL-safe alphabet are refused. The é is reported by its first UTF-8 byte, c3, which
  // is 195.
  for (const Case& c : {Case{"QUJ", "Invalid padding"}, Case{"QU D", "Invalid symbol 32, offset 2."},
                        Case{"QUJD\\n", "Invalid symbol 10, offset 4."}, Case{"QU-D", "Invalid symbol 45, offset 2."},
                        Case{"QUJ_", "Invalid symbol 95, offset 3."}, Case{"éAA", "Invalid symbol 195, offset 0."}}) {
    EXPECT_EQ(saver.call("save_binary_file", R"({"defaultName":"plan.pdf","contentsBase64":)" +
                                                 json_string(c.base64) + "}"),
              std::string("err ") + c.error)
        << c.base64;
  }
  EXPECT_EQ(saver.dialog->asked.size(), 2u);
}

TEST(SaveFile, ArgumentsAreReadBeforeTheDialog) {
  Saver saver;
  // The contents key is absent, so the command must fail while reading its arguments, and the
  // dialog needs no answer.
  const std::string answer = saver.call("save_text_file", R"({"defaultName":"a.txt"})");
  EXPECT_EQ(answer,
            "err invalid args `contents` for command `save_text_file`: command save_text_file missing required key "
            "contents");
  EXPECT_TRUE(saver.dialog->asked.empty());
}

TEST(SaveFile, AReplacedFileKeepsItsPermissions) {
  TempDir dir;
  Saver saver;
  const fs::path target = dir.path() / "codes.txt";
  // The old text is longer than the new one, so a write that did not shorten the file would leave
  // a tail.
  write_text(target, "old codes, much longer than the new ones");
  // A new file commonly gets 0644, so 0600 afterwards shows that the mode was carried over.
  ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
  saver.dialog->answer = target;
  EXPECT_EQ(saver.call("save_text_file", R"({"defaultName":"codes.txt","contents":"new"})"), "ok true");
  EXPECT_EQ(read_file(target), "new");
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  // The mask drops the file-type bits and keeps the permission, set-id and sticky bits.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST(SaveFile, LocationsThatCannotBeWritten) {
  TempDir dir;
  Saver saver;
  saver.dialog->answer = NonLocalLocation{"sftp://host/home/diver/plan.pdf"};
  EXPECT_EQ(saver.call("save_text_file", R"({"defaultName":"p","contents":"x"})"), "err URL is not a valid path");
  // The parent folder does not exist, and saving must report that instead of creating it.
  saver.dialog->answer = dir.path() / "missing" / "p.txt";
  EXPECT_EQ(saver.call("save_text_file", R"({"defaultName":"p","contents":"x"})"),
            "err No such file or directory (os error 2)");
  saver.dialog->answer = dir.path();
  EXPECT_EQ(saver.call("save_text_file", R"({"defaultName":"p","contents":"x"})"), "err Is a directory (os error 21)");
  // The length 8 is given because the text holds a NUL: six bytes of "/tmp/a", the NUL and "b". A
  // system call would stop at the NUL and use /tmp/a, a different file.
  saver.dialog->answer = fs::path(std::string("/tmp/a\0b", 8));
  EXPECT_EQ(saver.call("save_text_file", R"({"defaultName":"p","contents":"x"})"),
            "err file name contained an unexpected NUL byte");
  EXPECT_TRUE(dir.names().empty());
}

TEST(SaveFile, AFailingDialogRejectsWithTheRuntimesText) {
  Saver saver;
  saver.dialog->fault = true;
  const std::string answer = saver.call("save_text_file", R"({"defaultName":"p","contents":"x"})");
  // The task number depends on the runtime, so only its form is checked.
  EXPECT_THAT(answer, ::testing::MatchesRegex("err task [0-9]+ panicked with message the chooser crashed"));
}

TEST(SaveFile, AFailedWriteLeavesTheExistingFileUntouched) {
  TempDir dir;
  const fs::path target = dir.path() / "plan.pdf";
  write_text(target, "the diver's old plan");
  // The write runs into the file-size limit half-way (as it would into a
  // full disk); a child process keeps the limit away from the other tests.
  const pid_t pid = fork();
  if (pid == 0) {
    // By default this signal kills the process. When it is ignored, the write fails with EFBIG and
    // the save can return its error.
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{8, 8};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(10);
    const std::string big(64, 'x');
    const Status s = write_text_file(target, big);
    // Exit codes tell the cases apart: 10 no limit set, 11 the save succeeded, 12 another error.
    // _exit skips destructors, so the child's copy of dir does not delete the parent's directory.
    _exit(s.ok() ? 11 : (s.error() == "File too large (os error 27)" ? 0 : 12));
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(read_file(target), "the diver's old plan");
  EXPECT_THAT(dir.names(), ::testing::ElementsAre("plan.pdf"));
}

TEST(SaveFile, NamesUpToTheFileSystemsLimitAreWritten) {
  TempDir dir;
  // 250 bytes: a plan name in Greek letters with the PDF extension.
  std::string name;
  while (name.size() < 246) name += "\xce\xb1";
  // 246 bytes are 123 two-byte letters, and the extension makes 250. Linux file systems commonly
  // allow 255, so a temporary name that added more than five bytes to this one would be refused.
  name += ".pdf";
  ASSERT_EQ(name.size(), 250u);
  const fs::path target = dir.path() / name;
  ASSERT_TRUE(write_text_file(target, "first"));
  // The first save creates the file and the second replaces it; both paths must cope with the long
  // name.
  ASSERT_TRUE(write_text_file(target, "second"));
  EXPECT_EQ(read_file(target), "second");
  EXPECT_THAT(dir.names(), ::testing::ElementsAre(name));
}

TEST(SaveFile, AWritableFileInAFolderTheUserCannotWrite) {
  TempDir dir;
  const fs::path folder = dir.path() / "shared";
  fs::create_directories(folder);
  const fs::path existing = folder / "plan.pdf";
  write_text(existing, "the old plan, longer than the new one");
  ASSERT_EQ(::chmod(existing.c_str(), 0666), 0);
  // The folder now takes no new entries, but the file itself may still be opened for writing. Only
  // a write into the existing file can succeed here.
  ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
  // Root writes any folder, so the save runs as an ordinary user in a child.
  const pid_t pid = fork();
  if (pid == 0) {
    // The group is changed first, because once root's user id is given up the process may no
    // longer change its group.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(10);
    const Status replaced = write_text_file(existing, "new plan");
    if (!replaced) _exit(11);
    const Status created = write_text_file(folder / "other.pdf", "x");
    _exit(!created && created.error() == "Permission denied (os error 13)" ? 0 : 12);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ::chmod(folder.c_str(), 0755);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The old text was longer, so this also shows that writing in place cuts off the rest.
  EXPECT_EQ(read_file(existing), "new plan");
  // Counted inside folder, since dir.names() would list only "shared".
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator{}), 1);  // no temporary left
}

TEST(SaveFile, LinksStayWithTheFile) {
  TempDir dir;
  const fs::path real = dir.path() / "real.txt";
  const fs::path link = dir.path() / "link.txt";
  write_text(real, "old");
  fs::create_symlink(real, link);
  // A symbolic link is followed: the file it names is replaced, not the link.
  ASSERT_TRUE(write_text_file(link, "new"));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(read_file(real), "new");
  // A file with a second name keeps it, and both names show what was saved.
  const fs::path copy = dir.path() / "copy-for-the-team.txt";
  // Renaming a new file over real would leave this second name on the old inode, still reading
  // "new", and the link count would drop to 1.
  fs::create_hard_link(real, copy);
  ASSERT_TRUE(write_text_file(real, "newer"));
  EXPECT_EQ(read_file(copy), "newer");
  EXPECT_EQ(fs::hard_link_count(real), 2u);
  EXPECT_THAT(dir.names(), ::testing::ElementsAre("copy-for-the-team.txt", "link.txt", "real.txt"));
}

TEST(SaveFile, ADanglingLinkGetsTheFileItNames) {
  TempDir dir;
  const fs::path real = dir.path() / "plans" / "plan.pdf";
  fs::create_directories(real.parent_path());
  // A relative link to an absolute one to a file that does not exist yet.
  fs::create_symlink(real, dir.path() / "latest.pdf");
  // A relative target counts from the link's own folder, not from the working directory. The chain
  // is export.pdf, latest.pdf, plans/plan.pdf, and only the last is missing.
  fs::create_symlink("latest.pdf", dir.path() / "export.pdf");
  ASSERT_TRUE(write_text_file(dir.path() / "export.pdf", "the plan"));
  EXPECT_EQ(read_file(real), "the plan");
  EXPECT_TRUE(fs::is_symlink(dir.path() / "export.pdf"));
  EXPECT_TRUE(fs::is_symlink(dir.path() / "latest.pdf"));
  EXPECT_THAT(dir.names(), ::testing::ElementsAre("export.pdf", "latest.pdf", "plans"));

  // Links that lead round in a circle end where a plain write would.
  fs::create_symlink("b", dir.path() / "a");
  fs::create_symlink("a", dir.path() / "b");
  // Following a leads to b and back to a, so resolving links must end with an error instead of
  // running on.
  const Status looped = write_text_file(dir.path() / "a", "x");
  ASSERT_FALSE(looped);
  EXPECT_EQ(looped.error(), "Too many levels of symbolic links (os error 40)");
}

TEST(SaveFile, AFifoIsWrittenToNotReplaced) {
  TempDir dir;
  const fs::path fifo = dir.path() / "to-printer";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string received;
  // Opening a FIFO for reading blocks until a writer opens it, so the reader needs a thread of its
  // own.
  std::thread reader([&] {
    const int fd = ::open(fifo.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    char buffer[64];
    // read returns 0 once the writer has closed its end, which ends the loop.
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) received.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
  });
  const Status written = write_text_file(fifo, "the plan");
  // Joined before the ASSERT, whose early return would destroy a running thread and end the
  // process. The join also makes received ready to be read here.
  reader.join();
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(received, "the plan");
  struct stat st {};
  ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_THAT(dir.names(), ::testing::ElementsAre("to-printer"));
}

// A FIFO nobody reads, or whose reader stops taking data, is given up on
// with a sentence instead of holding the saving thread for ever.
TEST(SaveFile, AFifoThatTakesNothingIsGivenUpOn) {
  TempDir dir;
  const fs::path fifo = dir.path() / "to-printer";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const SaveWaits waits{std::chrono::milliseconds(100), std::chrono::milliseconds(100)};
  // That is 1,048,576 bytes, while a Linux pipe holds 65,536 by default, so the write must stall
  // if nobody reads.
  const std::string plan(1 << 20, 'p');  // more than a pipe holds
  const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(plan.data()), plan.size());

  const Status unread = write_file_replacing(fifo, bytes, waits);
  ASSERT_FALSE(unread);
  EXPECT_EQ(unread.error(), "Nothing is reading from " + fifo.string() +
                                ", so the file was not written. Start the program that reads it, then save again.");

  // A reader that opens the FIFO and then takes nothing.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  const Status stalled = write_file_replacing(fifo, bytes, waits);
  ::close(reader);
  ASSERT_FALSE(stalled);
  EXPECT_EQ(stalled.error(), "What reads from " + fifo.string() +
                                 " stopped taking data, so the file was written only in part. Save it again.");
  struct stat st {};
  ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST(SaveFile, AReplacedFileKeepsItsOwnerWhenRootSaves) {
  if (geteuid() != 0) GTEST_SKIP() << "only root may give a file to another user";
  TempDir dir;
  const fs::path target = dir.path() / "plan.pdf";
  write_text(target, "old");
  ASSERT_EQ(::chown(target.c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
  ASSERT_TRUE(write_text_file(target, "new"));
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(read_file(target), "new");
  // A new file made by root would belong to user 0, so owner, group and mode must each be carried
  // over to the saved file.
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, 65534u);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(SaveFile, TemporariesAKilledSaveLeftAreRemovedAtTheNextSave) {
  TempDir dir;
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(2);
  // The time is set after the write, because writing sets it to now.
  auto leave = [&](const std::string& name, bool is_old) {
    write_text(dir.path() / name, std::string(1000, 'x'));
    if (is_old) fs::last_write_time(dir.path() / name, old);
  };
  // Only this file meets all the conditions for removal: a name of the expected form, an old time
  // and no lock. Each of the others fails one of them.
  leave(".qv-0123456789abcdef.tmp", true);   // ours, left by a killed save
  leave(".qv-00000000000000aa.tmp", false);  // just created by a save still running
  leave(".qv-00000000000000bb.tmp", true);   // held by a save still running
  leave(".qv-notours.tmp", true);            // not a name of ours
  leave("plan.pdf.part", true);              // a browser's download, not ours
  const int held = ::open((dir.path() / ".qv-00000000000000bb.tmp").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  // A flock belongs to the open file description, so it also shuts out another open of the same
  // file within this process. That lets the test play the part of a second running save.
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  ASSERT_TRUE(write_text_file(dir.path() / "plan.pdf", "the plan"));
  ::close(held);
  EXPECT_THAT(dir.names(), ::testing::ElementsAre(".qv-00000000000000aa.tmp", ".qv-00000000000000bb.tmp",
                                                  ".qv-notours.tmp", "plan.pdf", "plan.pdf.part"));
}

}  // namespace
}  // namespace quorvane::app
