#include <condition_variable>
#include <mutex>
#include <thread>

#include "utils/platform/process.hpp"
#include "utils/platform/run_limited.hpp"
#include "utils/text/utf8.hpp"

namespace talven::platform {

namespace {

// Drains both output pipes of a started child and waits for it.
CapturedOutput collect(Child& child) {
  // Standard error is drained on its own thread while this one drains standard output: a child that
  // fills one pipe while the parent blocks on the other would otherwise stall forever.
  std::string err_bytes;
  std::thread err_reader;
  if (auto err = child.take_stderr()) {
    err_reader = std::thread([reader = std::move(*err), &err_bytes]() mutable {
      if (auto text = reader.read_to_end()) err_bytes = std::move(*text);
    });
  }
  std::string out_bytes;
  if (auto out = child.take_stdout()) {
    if (auto text = out->read_to_end()) out_bytes = std::move(*text);
  }
  if (err_reader.joinable()) err_reader.join();

  auto status = child.wait();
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

std::expected<Child, SpawnError> spawn_captured(SpawnOptions& options) {
  options.in = Stdio::null();
  options.out = Stdio::pipe();
  options.err = Stdio::pipe();
  return spawn(options);
}

}  // namespace

std::expected<CapturedOutput, SpawnError> run_captured(SpawnOptions options) {
  auto child = spawn_captured(options);
  if (!child) return std::unexpected(child.error());
  return collect(*child);
}

std::expected<LimitedOutput, SpawnError> run_captured(SpawnOptions options, std::chrono::milliseconds limit) {
  auto child = spawn_captured(options);
  if (!child) return std::unexpected(child.error());

  // A watcher ends the child when the limit passes first; its end closes the pipes, so the reads below
  // return and the wait completes.
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  bool timed_out = false;
  std::thread watcher([&] {
    std::unique_lock lock(mutex);
    if (finished.wait_for(lock, limit, [&] { return done; })) return;
    timed_out = true;
    lock.unlock();
    child->kill_tree();
  });
  CapturedOutput output = collect(*child);
  {
    std::lock_guard lock(mutex);
    done = true;
  }
  finished.notify_all();
  watcher.join();
  return LimitedOutput{std::move(output), timed_out};
}

}  // namespace talven::platform
