#pragma once
// The private surroundings of one test process. Created by the tests' main before any test runs, it
// makes a fresh folder and points everything that would otherwise reach the user's machine into it:
// the system temporary folder (TMPDIR), HOME and the XDG folders, the runtime folder the single-instance
// socket lives in. It cuts the process off from the desktop session (no D-Bus session bus, no display)
// and from the developer's own TALVEN_* settings. Children inherit all of it. The folder goes with the
// object, so a test process leaves nothing behind.
#include <filesystem>

namespace talven::testing {

class ProcessSandbox {
 public:
  // Makes the folder under the inherited TMPDIR (else /tmp). Throws when it cannot.
  ProcessSandbox();
  ~ProcessSandbox();
  ProcessSandbox(const ProcessSandbox&) = delete;
  ProcessSandbox& operator=(const ProcessSandbox&) = delete;

  [[nodiscard]] const std::filesystem::path& root() const { return root_; }

 private:
  std::filesystem::path root_;
};

// Points TMPDIR at `dir` while it lives, then puts the previous value back. For a fixture that must see
// exactly what the code under test leaves in the system temporary folder. Create it before any thread of
// the test starts, and let it go after they ended: the environment is not safe to change under readers.
class ScopedTempFolder {
 public:
  explicit ScopedTempFolder(const std::filesystem::path& dir);
  ~ScopedTempFolder();
  ScopedTempFolder(const ScopedTempFolder&) = delete;
  ScopedTempFolder& operator=(const ScopedTempFolder&) = delete;

 private:
  bool had_value_ = false;
  std::string previous_;
};

}  // namespace talven::testing
