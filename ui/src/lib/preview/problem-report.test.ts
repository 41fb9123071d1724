import { describe, expect, it } from "vitest";
import type { PreviewProblem } from "@/lib/types";
import { plainText, problemPlace, problemReport, REPORT_LOG_LINES, REPORT_MAX_PROBLEMS } from "./problem-report";

const texts = { intro: "Fix these:", more: (n: number) => `and ${n} more`, logHeading: "Log:" };
const problem = (extra: Partial<PreviewProblem>): PreviewProblem => ({ kind: "exception", message: "boom", offset: 0, ...extra });

describe("problemPlace", () => {
  it.each([
    [{ kind: "build" as const, file: "routes.go", line: 12, column: 2 }, "routes.go:12:2"],
    [{ file: "main.go", line: 7 }, "main.go:7"],
    [{ file: "http://localhost:3100/static/app.js", line: 4, column: 9 }, "/static/app.js:4:9"],
    [{ file: "https://cdn.example/lib.js", line: 1, column: 1 }, "https://cdn.example/lib.js:1:1"],
    [{}, null],
  ])("%j gives %s", (extra, place) => {
    expect(problemPlace(problem(extra))).toBe(place);
  });
});

describe("problemReport", () => {
  it("lists the problems with their places, then the log's last lines", () => {
    const report = problemReport(
      [problem({ kind: "build", file: "routes.go", line: 3, column: 1, message: "undefined: x" }), problem({ kind: "console", message: "oops" })],
      ["building...", "./routes.go:3:1: undefined: x"],
      texts,
    );
    expect(report).toBe(
      ["Fix these:", "", "1. [build] routes.go:3:1 undefined: x", "2. [console] oops", "", "Log:", "building...", "./routes.go:3:1: undefined: x"].join("\n"),
    );
  });

  it("stays short: a bounded number of problems and log lines", () => {
    const many = Array.from({ length: REPORT_MAX_PROBLEMS + 3 }, (_, i) => problem({ message: `e${i}`, offset: i }));
    const log = Array.from({ length: REPORT_LOG_LINES + 5 }, (_, i) => `line ${i}`);
    const report = problemReport(many, log, texts);
    expect(report).toContain(`${REPORT_MAX_PROBLEMS}. [exception] e${REPORT_MAX_PROBLEMS - 1}`);
    expect(report).not.toContain(`e${REPORT_MAX_PROBLEMS}\n`);
    expect(report).toContain("and 3 more");
    expect(report).not.toContain("line 4\n");
    expect(report.endsWith(`line ${REPORT_LOG_LINES + 4}`)).toBe(true);
  });

  it("carries no control characters a terminal would act on", () => {
    const report = problemReport([problem({ message: "a\u001b[201~b\u0003c\r\nd\u0007" })], [], texts);
    expect(report).toContain("a[201~bc\nd");
    expect(plainText(report)).toBe(report);
    expect(/[\u0000-\u0008\u000b-\u001f\u007f-\u009f]/.test(report)).toBe(false);
  });
});
