#pragma once
// The files a deploy writes: .ko.yaml (ko's build settings, only when the project has none), fly.toml
// (the Fly.io app settings, on every deploy) in the project folder, and the private Docker credentials
// folder through which ko pushes the image to the Fly.io registry.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "types/errors.hpp"

namespace talven::deploy {

// The six lines of .ko.yaml, naming the distroless base image on the base image registry.
[[nodiscard]] std::string ko_yaml_text(std::string_view base_image_registry);

// fly.toml for the app, with a [mounts] section only when there is a volume. The region is always iad.
[[nodiscard]] std::string fly_toml_text(std::string_view app_name, const std::optional<std::string>& volume_id);

// config.json of the credentials folder: compact JSON, no final line feed:
// {"credsStore":"","auths":{"<registry>":{"auth":"<base64 of x:token>"}}}. Holds the token: never log it.
[[nodiscard]] std::string docker_config_text(std::string_view fly_registry, std::string_view token);

// Writes .ko.yaml when the project folder has none (an existing one is the user's and stays untouched),
// logging Info "<log_prefix>: injecting .ko.yaml into {}". Failure: "Failed to write .ko.yaml: {}".
[[nodiscard]] std::expected<void, DeployError> ensure_ko_yaml(const std::filesystem::path& project_dir,
                                                              std::string_view base_image_registry,
                                                              std::string_view log_prefix);

// Writes fly.toml, replacing any existing one. Failure: "Failed to write fly.toml: {}".
[[nodiscard]] std::expected<void, DeployError> write_fly_toml(const std::filesystem::path& project_dir,
                                                              std::string_view app_name,
                                                              const std::optional<std::string>& volume_id);

// The Docker credentials folder "talven-deploy-<uuid>" in the system temporary folder: created 0700 with
// its config.json 0600 from the first byte. Removed with its content when this object goes away, unless
// release() handed it on (to the deploy runner, which removes it when the job ends): a deploy that fails
// before its script starts leaves no credentials behind.
class CredentialsDir {
 public:
  CredentialsDir(CredentialsDir&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
  CredentialsDir& operator=(CredentialsDir&&) = delete;
  CredentialsDir(const CredentialsDir&) = delete;
  CredentialsDir& operator=(const CredentialsDir&) = delete;
  ~CredentialsDir();

  // Failures: "Failed to create temp docker config dir: {}", "Failed to write docker config: {}".
  [[nodiscard]] static std::expected<CredentialsDir, DeployError> create(std::string_view fly_registry,
                                                                         std::string_view token);

  [[nodiscard]] const std::filesystem::path& path() const { return path_; }
  // Gives up ownership: the caller removes the folder (remove_credentials_dir).
  std::filesystem::path release();

 private:
  explicit CredentialsDir(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
};

// Removes the folder and its content. Error: the OS reason text.
[[nodiscard]] std::expected<void, std::string> remove_credentials_dir(const std::filesystem::path& path);

}  // namespace talven::deploy
