#pragma once
// A private folder for targets that go through files, made once per fuzzing process below $TMPDIR (the
// fuzz script points that at a folder of its own) and removed at exit.
#include <filesystem>
#include <string_view>

namespace talven::fuzz {

[[nodiscard]] const std::filesystem::path& scratch_dir();

// Replaces `path` with exactly these bytes.
void write_bytes(const std::filesystem::path& path, std::string_view bytes);

// Every path below `root` (recursive, links not followed).
[[nodiscard]] std::size_t count_entries(const std::filesystem::path& root);

}  // namespace talven::fuzz
