#pragma once
// What went wrong in a project's live preview, as read from its server.log: the errors of the latest build
// and the problems the previewed page reported (console errors, uncaught exceptions, unhandled
// rejections, failed requests), with the log's last lines for context.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "types/json.hpp"

namespace talven {

struct PreviewProblem {
  std::string kind;                    // "build", "console", "exception", "rejection" or "request"
  std::string message;
  std::optional<std::string> file;     // a source file (build) or the script's address (page)
  std::optional<std::uint32_t> line;
  std::optional<std::uint32_t> column;
  std::optional<std::string> url;      // the page that reported it
  std::uint64_t offset = 0;            // where its line starts in server.log

  bool operator==(const PreviewProblem&) const = default;
};

struct PreviewProblems {
  std::vector<PreviewProblem> problems;  // build errors first, then the page's in the order reported
  std::vector<std::string> log_tail;     // the log's last lines, without the page's reports
  std::uint64_t log_size = 0;            // bytes in server.log when it was read
};

// Optional members are omitted when absent.
[[nodiscard]] Json to_json(const PreviewProblem& p);
[[nodiscard]] Json to_json(const PreviewProblems& p);

}  // namespace talven
