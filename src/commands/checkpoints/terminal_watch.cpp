#include "commands/checkpoints/terminal_watch.hpp"

#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "commands/checkpoints/checkpoints.hpp"
#include "commands/checkpoints/gate.hpp"
#include "lib/log_targets.hpp"
#include "lib/logging.hpp"

namespace talven::checkpoints {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kNoRequest = "Changes made in the terminal";
// The line the application itself types to start the agent names no request.
constexpr std::string_view kLaunchMarker = "__TALVEN_PATH";

struct Watched {
  std::filesystem::path dir;
  std::string email;
  std::chrono::milliseconds quiet{0};
  std::optional<Clock::time_point> due;  // set by output, cleared when looked at
  TypedLine typing;
  std::string request;  // the last line typed since the last checkpoint
};

class Watcher {
 public:
  ~Watcher() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

  void watch(const std::string& id, Watched w) {
    std::lock_guard lock(mutex_);
    terminals_[id] = std::move(w);
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
  }

  void output(const std::string& id) {
    {
      std::lock_guard lock(mutex_);
      auto it = terminals_.find(id);
      if (it == terminals_.end()) return;
      it->second.due = Clock::now() + it->second.quiet;
    }
    wake_.notify_all();
  }

  void input(const std::string& id, std::span<const std::uint8_t> bytes) {
    std::lock_guard lock(mutex_);
    auto it = terminals_.find(id);
    if (it == terminals_.end()) return;
    auto line = it->second.typing.feed(bytes);
    if (!line.empty() && line.find(kLaunchMarker) == std::string::npos) it->second.request = std::move(line);
  }

  void forget(const std::string& id) {
    std::lock_guard lock(mutex_);
    terminals_.erase(id);
  }

 private:
  struct Due {
    std::string id;
    std::filesystem::path dir;
    std::string email;
    std::string request;
  };

  void run() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
      std::optional<Clock::time_point> next;
      for (const auto& [id, w] : terminals_) {
        if (w.due && (!next || *w.due < *next)) next = w.due;
      }
      if (!next) {
        wake_.wait(lock);
        continue;
      }
      if (Clock::now() < *next) {
        wake_.wait_until(lock, *next);
        continue;
      }
      std::vector<Due> due;
      const auto now = Clock::now();
      for (auto& [id, w] : terminals_) {
        if (!w.due || *w.due > now) continue;
        w.due.reset();
        due.push_back({id, w.dir, w.email, w.request});
      }
      lock.unlock();
      for (const auto& d : due) check(d);
      lock.lock();
    }
  }

  // Outside the lock: git may take a moment, and the terminals keep reporting meanwhile.
  void check(const Due& d) {
    // A chat turn in the same project makes its own checkpoint when it ends.
    if (turn_running(d.dir) || !has_changes(d.dir, d.email)) return;
    auto made = commit_turn(d.dir, d.email, d.request.empty() ? kNoRequest : std::string_view(d.request));
    if (!made) {
      logging::get(log_target::kProjects).warn("Terminal checkpoint in {} failed: {}", d.dir.string(), made.error());
      return;
    }
    std::lock_guard lock(mutex_);
    auto it = terminals_.find(d.id);
    if (*made && it != terminals_.end() && it->second.request == d.request) it->second.request.clear();
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::map<std::string, Watched> terminals_;
  bool stopping_ = false;
  std::thread thread_;
};

Watcher& watcher() {
  // Never destroyed: terminal reader threads may still report output while static destructors run, and
  // they must not find a destroyed mutex.
  static auto* w = new Watcher();
  return *w;
}

}  // namespace

std::string TypedLine::feed(std::span<const std::uint8_t> bytes) {
  std::string finished;
  for (std::uint8_t b : bytes) {
    if (escape_ == Escape::Start) {
      // ESC [ and ESC O open a sequence that runs to its final byte; any other byte ends a two-byte one.
      escape_ = (b == '[' || b == 'O') ? Escape::Sequence : Escape::None;
      continue;
    }
    if (escape_ == Escape::Sequence) {
      if (b >= 0x40 && b <= 0x7e) escape_ = Escape::None;
      continue;
    }
    if (b == 0x1b) {
      escape_ = Escape::Start;
    } else if (b == '\r' || b == '\n') {
      auto first = line_.find_first_not_of(' ');
      if (first != std::string::npos) finished = line_.substr(first);
      line_.clear();
    } else if (b == 0x7f || b == 0x08) {
      // One character back, however many bytes it took.
      while (!line_.empty() && (static_cast<unsigned char>(line_.back()) & 0xC0) == 0x80) line_.pop_back();
      if (!line_.empty()) line_.pop_back();
    } else if (b == 0x03 || b == 0x15) {
      line_.clear();  // Ctrl+C, Ctrl+U
    } else if (b >= 0x20 || b == '\t') {
      line_.push_back(static_cast<char>(b == '\t' ? ' ' : b));
    }
  }
  return finished;
}

void watch_terminal(const std::string& pty_id, const std::filesystem::path& project_dir, const std::string& email,
                    std::chrono::milliseconds quiet_delay) {
  watcher().watch(pty_id, Watched{.dir = project_dir, .email = email, .quiet = quiet_delay});
}

void note_terminal_output(const std::string& pty_id) { watcher().output(pty_id); }

void note_terminal_input(const std::string& pty_id, std::span<const std::uint8_t> bytes) {
  watcher().input(pty_id, bytes);
}

void forget_terminal(const std::string& pty_id) { watcher().forget(pty_id); }

}  // namespace talven::checkpoints
