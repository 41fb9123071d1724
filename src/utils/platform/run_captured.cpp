#include <thread>

#include "utils/platform/process.hpp"
#include "utils/text/utf8.hpp"

namespace talven::platform {

std::expected<CapturedOutput, SpawnError> run_captured(SpawnOptions options) {
  options.in = Stdio::null();
  options.out = Stdio::pipe();
  options.err = Stdio::pipe();
  auto child = spawn(options);
  if (!child) return std::unexpected(child.error());

  // Standard error is drained on its own thread while this one drains standard output: a child that
  // fills one pipe while the parent blocks on the other would otherwise stall forever.
  std::string err_bytes;
  std::thread err_reader;
  if (auto err = child->take_stderr()) {
    err_reader = std::thread([reader = std::move(*err), &err_bytes]() mutable {
      if (auto text = reader.read_to_end()) err_bytes = std::move(*text);
    });
  }
  std::string out_bytes;
  if (auto out = child->take_stdout()) {
    if (auto text = out->read_to_end()) out_bytes = std::move(*text);
  }
  if (err_reader.joinable()) err_reader.join();

  auto status = child->wait();
  CapturedOutput result;
  if (status) {
    result.status = *status;
  } else {
    result.status.code = -1;
  }
  result.stdout_text = text::utf8_lossy(out_bytes);
  result.stderr_text = text::utf8_lossy(err_bytes);
  return result;
}

}  // namespace talven::platform
