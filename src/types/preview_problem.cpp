#include "types/preview_problem.hpp"

namespace talven {

Json to_json(const PreviewProblem& p) {
  Json j = Json::object();
  j["kind"] = p.kind;
  j["message"] = p.message;
  if (p.file) j["file"] = *p.file;
  if (p.line) j["line"] = *p.line;
  if (p.column) j["column"] = *p.column;
  if (p.url) j["url"] = *p.url;
  j["offset"] = p.offset;
  return j;
}

Json to_json(const PreviewProblems& p) {
  Json problems = Json::array();
  for (const auto& problem : p.problems) problems.push_back(to_json(problem));
  Json j = Json::object();
  j["problems"] = std::move(problems);
  j["log_tail"] = p.log_tail;
  j["log_size"] = p.log_size;
  return j;
}

}  // namespace talven
