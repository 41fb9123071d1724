#pragma once
// The vendors' installer scripts (Claude Code, flyctl) are code from the network that the application
// runs. They are never piped from the network into a shell: each is fetched over verified HTTPS into a
// private temporary file, checked against a configured digest, run from that file and deleted.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace talven::setup {

// A fetched installer in the system temporary folder, owner-only; deleted when this goes away.
class InstallerScript {
 public:
  InstallerScript(std::filesystem::path path, std::vector<std::string> interpreter)
      : path_(std::move(path)), interpreter_(std::move(interpreter)) {}
  InstallerScript(InstallerScript&& other) noexcept
      : path_(std::move(other.path_)), interpreter_(std::move(other.interpreter_)) {
    other.path_.clear();
  }
  InstallerScript& operator=(InstallerScript&&) = delete;
  InstallerScript(const InstallerScript&) = delete;
  InstallerScript& operator=(const InstallerScript&) = delete;
  ~InstallerScript();

  [[nodiscard]] const std::filesystem::path& path() const { return path_; }
  // The program and arguments that run the script, its path last: sh, bash when the script asks for
  // it, or PowerShell -File.
  [[nodiscard]] std::vector<std::string> command() const;

 private:
  std::filesystem::path path_;
  std::vector<std::string> interpreter_;
};

// Whether code may be fetched from the URL: https anywhere, plain http only from a loopback host
// (127.0.0.0/8, localhost, [::1]). Error: why not.
[[nodiscard]] std::expected<void, std::string> check_installer_url(std::string_view url);

// Fetches the script. Redirects are followed under the same rule as the first URL, the final answer
// must be a success (an error page is never run), and when `expected_sha256` is not empty the bytes
// must have that digest. Error: the reason, e.g. "Failed to download https://...: ...".
[[nodiscard]] std::expected<InstallerScript, std::string> fetch_installer_script(std::string_view url,
                                                                                 std::string_view expected_sha256);

}  // namespace talven::setup
