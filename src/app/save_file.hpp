#pragma once
// save_text_file and save_binary_file: the front end hands over a file's
// contents (text, or bytes as Base64) and a suggested name; the user picks
// the location in the desktop's save dialog and the file is written there.
//
// The dialog blocks its thread until the user answers, so it runs on the
// runtime's blocking pool while the command's task waits. The file is
// written to a temporary file beside the target and renamed over it only
// once every byte is on disk, so a failed save never leaves the user's
// existing file truncated or half written. Everything else is as a plain
// write would have it: links are followed (a dangling one gets the file it
// names), a replaced file keeps its owner where the process may set it and
// its mode, and three kinds of existing file are written in place: one in a
// folder the user may not write (no temporary file can go there), one with
// other hard links (a rename would leave those on the old contents) and
// anything that is not a regular file (a FIFO, a device). Temporary files
// that a killed save left in the folder are removed at the next save there.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include "core/result.hpp"
#include "dispatch/registry.hpp"

namespace quorvane::app {

// A location the dialog offered that is not a local file (a remote folder of
// the file chooser), by its URI.
struct NonLocalLocation {
  std::string uri;
};
using SaveLocation = std::variant<std::filesystem::path, NonLocalLocation>;

class SaveDialog {
 public:
  virtual ~SaveDialog() = default;
  // Shows the save dialog with `suggested_name` in its name field and waits
  // for the user: the chosen location, or none when the user cancelled or
  // closed the dialog. Blocks the calling thread (never the GUI thread).
  virtual std::optional<SaveLocation> choose_save_location(const std::string& suggested_name) = 0;
};

// The local path of a chosen location; "URL is not a valid path" otherwise.
Result<std::filesystem::path> file_path_to_local_path(const SaveLocation& location);

// How long a save to a FIFO waits: for a program to open it for reading,
// and, once writing, for that program to take more data. Past either the
// save gives up with a sentence saying so.
struct SaveWaits {
  std::chrono::milliseconds reader{std::chrono::seconds(10)};
  std::chrono::milliseconds stall{std::chrono::seconds(30)};
};

// Writes `bytes` as the whole content of `target`: a new file gets the
// permission bits 0666 less the umask, a replaced one keeps its own. Errors
// read "{description} (os error {number})", "file name contained an
// unexpected NUL byte" or "failed to write whole buffer". On any error a
// replaced `target` is as it was before, except where it is rewritten in
// place (above). A FIFO that nothing opens for reading within `waits.reader`,
// or whose reader takes nothing for `waits.stall`, fails with a sentence
// that says so.
Status write_file_replacing(const std::filesystem::path& target, std::span<const std::uint8_t> bytes,
                            const SaveWaits& waits = {});

// Registers both commands around `dialog`.
void register_save_commands(dispatch::Registry& registry, std::shared_ptr<SaveDialog> dialog);

}  // namespace quorvane::app
