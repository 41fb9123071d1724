import { beforeEach, describe, expect, it } from "vitest";
import { FakeTransport, installFakeTransport } from "@/test/fake-transport";
import type { PreviewProblem, PreviewProblems } from "@/lib/types";
import { useAgentInboxStore } from "./agent-inbox-store";
import { usePreviewProblemsStore } from "./preview-problems-store";

let fake: FakeTransport;
const store = () => usePreviewProblemsStore.getState();
const shown = () => store().byProject.p1?.problems.map((p) => p.message);

const buildError: PreviewProblem = { kind: "build", message: "undefined: x", file: "routes.go", line: 3, offset: 10 };
const report = (message: string, offset: number): PreviewProblem => ({ kind: "console", message, offset });
const answer = (problems: PreviewProblem[], log_size: number): PreviewProblems => ({ problems, log_tail: ["tail"], log_size });

beforeEach(() => {
  fake = installFakeTransport();
  usePreviewProblemsStore.setState({ byProject: {} });
});

describe("preview-problems-store", () => {
  it("shows what the backend read, hides cleared page reports but never a broken build", async () => {
    fake.ok("get_preview_problems", answer([buildError, report("first", 100)], 200));
    await store().refresh("p1");
    expect(fake.callsOf("get_preview_problems")[0].args).toEqual({ id: "p1" });
    expect(shown()).toEqual(["undefined: x", "first"]);
    expect(store().byProject.p1.logTail).toEqual(["tail"]);

    store().clear("p1");
    expect(shown()).toEqual(["undefined: x"]);
    fake.ok("get_preview_problems", answer([buildError, report("first", 100), report("second", 250)], 300));
    await store().refresh("p1");
    expect(shown()).toEqual(["undefined: x", "second"]);

    // A restarted server writes a new, shorter log: nothing in it was cleared.
    fake.ok("get_preview_problems", answer([report("after restart", 20)], 40));
    await store().refresh("p1");
    expect(shown()).toEqual(["after restart"]);
  });

  it("keeps what it showed when the backend refuses", async () => {
    fake.ok("get_preview_problems", answer([report("first", 0)], 50));
    await store().refresh("p1");
    fake.reject("get_preview_problems", { type: "NotFound", message: "Project p1 not found" });
    await store().refresh("p1");
    expect(shown()).toEqual(["first"]);
  });
});

describe("agent-inbox-store", () => {
  it("hands a message only to its project, once, and the latest replaces an untaken one", () => {
    const inbox = useAgentInboxStore.getState();
    inbox.post("p1", "old");
    inbox.post("p1", "new");
    expect(useAgentInboxStore.getState().take("p2")).toBeNull();
    expect(useAgentInboxStore.getState().take("p1")?.text).toBe("new");
    expect(useAgentInboxStore.getState().take("p1")).toBeNull();
  });
});
