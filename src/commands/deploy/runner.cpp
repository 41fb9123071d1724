#include "commands/deploy/runner.hpp"

#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "commands/deploy/deploy_files.hpp"
#include "commands/deploy/job_registry.hpp"
#include "commands/deploy/line_reader.hpp"
#include "commands/deploy/project_link.hpp"
#include "lib/log_targets.hpp"
#include "lib/logging.hpp"

namespace talven::deploy {

namespace {

// The last standard-error lines, for the failure message. Shared by the two reader threads.
class StderrTail {
 public:
  void push(std::string line) {
    std::lock_guard lock(mutex_);
    lines_.push_back(std::move(line));
    if (lines_.size() > kStderrTailLines) lines_.pop_front();
  }
  [[nodiscard]] std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return {lines_.begin(), lines_.end()};
  }

 private:
  mutable std::mutex mutex_;
  std::deque<std::string> lines_;
};

void emit_line(AppContext& ctx, const std::string& job_id, std::string line) {
  ctx.emit("deploy-log", to_json(DeployLogPayload{job_id, std::move(line)}));
}

void run(AppContext& ctx, RunnerJob job) {
  auto& log = logging::get(log_target::kDeploy);
  const RunnerTexts& texts = *job.texts;
  StderrTail tail;

  std::thread err_reader;
  std::optional<std::string> err_reader_crash;
  if (job.err) {
    err_reader = std::thread([&] {
      try {
        auto read = read_lines(*job.err, [&](std::string line) {
          log.warn(fmt::runtime(texts.stderr_line), line);
          emit_line(ctx, job.job_id, "[stderr] " + line);
          tail.push(std::move(line));
        });
        if (!read) log.error(fmt::runtime(texts.stderr_read_error), read.error());
      } catch (const std::exception& e) {
        err_reader_crash = e.what();
      } catch (...) {
        err_reader_crash = "unknown exception";
      }
    });
  }
  if (job.out) {
    auto read = read_lines(*job.out, [&](std::string line) {
      log.debug(fmt::runtime(texts.stdout_line), line);
      emit_line(ctx, job.job_id, std::move(line));
    });
    if (!read) log.error(fmt::runtime(texts.stdout_read_error), read.error());
  }
  if (err_reader.joinable()) err_reader.join();
  if (err_reader_crash) log.error(fmt::runtime(texts.stderr_panicked), *err_reader_crash);

  DeployStatus status = DeployStatus::Cancelled;
  std::optional<std::string> error;
  // Whoever takes the entry out owns the process: gone means cancel_deploy (or the quit) ended it.
  if (job_registry().remove(job.job_id)) {
    auto waited = job.process->wait();
    if (!waited) {
      status = DeployStatus::Failed;
      error = "Failed to wait for deploy process: " + waited.error();
      log.error("{}", *error);
    } else if (waited->success()) {
      status = DeployStatus::Success;
    } else {
      status = DeployStatus::Failed;
      error = exit_failure_message(waited->code_or_minus_one(), tail.lines());
      log.error(fmt::runtime(texts.failed), *error);
    }
  }

  if (status == DeployStatus::Success) {
    // The link is what later deploys and the removal go by: a deploy whose link could not be written
    // would be reported as done while the next deploy creates a second deployment beside it.
    if (auto linked = set_deployed_slug(ctx, job.project_id, job.slug); !linked) {
      status = DeployStatus::Failed;
      error = "Deployed, but failed to record the deployment '" + job.slug + "' for the project: " + linked.error().message;
      log.error("{}", *error);
    }
  }
  if (job.after_end) job.after_end(status);

  if (auto removed = remove_credentials_dir(job.credentials_dir); !removed) {
    log.warn(fmt::runtime(texts.cleanup_failed), removed.error());
  }
  log.info(fmt::runtime(texts.finished), job.job_id, to_string(status));
  ctx.emit("deploy-status", to_json(DeployStatusPayload{job.job_id, job.project_id, job.slug, status, error}));
}

}  // namespace

std::string exit_failure_message(int code, const std::vector<std::string>& tail) {
  std::string message = "Deploy process exited with code " + std::to_string(code);
  if (tail.empty()) return message;
  message += ":\n";
  for (std::size_t i = 0; i < tail.size(); ++i) {
    if (i > 0) message += '\n';
    message += tail[i];
  }
  return message;
}

std::expected<void, std::string> start_runner(AppContext& ctx, RunnerJob job) {
  job_registry().runner_started();
  try {
    std::thread([&ctx, job = std::move(job)]() mutable {
    try {
      run(ctx, std::move(job));
    } catch (const std::exception& e) {
      logging::get(log_target::kDeploy).error("Deploy runner ended unexpectedly: {}", e.what());
    } catch (...) {
      logging::get(log_target::kDeploy).error("Deploy runner ended unexpectedly");
    }
      job_registry().runner_finished();
    }).detach();
  } catch (const std::system_error& e) {
    job_registry().runner_finished();
    return std::unexpected(std::string(e.what()));
  }
  return {};
}

}  // namespace talven::deploy
