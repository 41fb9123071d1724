import { describe, expect, it } from "vitest";
import { MAX_DEPLOY_NAME, normaliseDeployName, showsNameHint } from "./name";

describe("normaliseDeployName", () => {
  const long = "a".repeat(50) + " b".repeat(5); // 60 characters typed
  it.each([
    // typed, project slug, deploy name, hint shown
    ["My Cool App!", "hello-web", "my-cool-app", true],
    ["my-cool-app", "hello-web", "my-cool-app", false],
    ["site42", "hello-web", "site42", false],
    ["MySite", "hello-web", "mysite", false],
    ["--a  b__c--", "x", "a-b-c", true],
    ["Crème brûlée", "x", "cr-me-br-l-e", true],
    ["!!!", "hello-web", "", true],
    ["", "hello-web", "hello-web", false],
    ["", "Hello_Web 2", "hello-web-2", true],
    ["", "", "", false],
    [long, "x", ("a".repeat(50) + "-b-b-b").slice(0, 56), true],
  ])("%j (slug %j) deploys as %j, hint %s", (typed, slug, name, hint) => {
    expect(normaliseDeployName(typed, slug)).toBe(name);
    expect(showsNameHint(typed, slug)).toBe(hint);
  });

  it("cuts a name that normalises past the limit to its first 56 characters", () => {
    const name = normaliseDeployName("x".repeat(57), "slug");
    expect(name).toBe("x".repeat(MAX_DEPLOY_NAME));
    expect(MAX_DEPLOY_NAME).toBe(56);
    // The cut does not leave the name ending in a hyphen.
    expect(normaliseDeployName("a".repeat(55) + " b", "slug")).toBe("a".repeat(55));
  });

  it("removes only one hyphen at each end", () => {
    // A run of separators is one hyphen already, so one trim leaves none.
    expect(normaliseDeployName("  ab  ", "")).toBe("ab");
  });
});
