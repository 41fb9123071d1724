import { beforeAll, describe, expect, it } from "vitest";
import i18n from "@/i18n";
import { switchLanguage } from "@/i18n/language";
import { deployFailureToast } from "./errors";

beforeAll(() => switchLanguage("en"));

describe("deployFailureToast", () => {
  it.each([
    [{ type: "NotAuthenticated" }, "Session expired. Please sign in again.", false],
    [{ type: "SlugTaken", message: "Workspace name 'x' is already taken" }, "Workspace name 'x' is already taken", false],
    [{ type: "SlugTaken" }, "This name is already taken. Please choose another.", false],
    [{ type: "AppNotFound", message: "Fly app 'a' no longer exists. Please set up deployment again." }, "Fly app 'a' no longer exists. Please set up deployment again.", true],
    [{ type: "AppNotFound" }, "Fly app no longer exists. Please deploy again.", true],
    [{ type: "NetworkError", message: "Failed to connect: refused" }, "Network error: Failed to connect: refused", false],
    [{ type: "NetworkError" }, "Network error: Connection failed", false],
    [{ type: "ServerError", message: "No deploy token in response" }, "Deploy failed: No deploy token in response", false],
    [{ type: "ServerError", message: "" }, "Deploy failed: Unknown error", false],
    [{ type: "IoError", message: "disk full" }, "Deploy failed. Please try again.", false],
    ["command `deploy_project` is not available in this build", "Deploy failed. Please try again.", false],
  ])("%j → %j", (error, text, reload) => {
    expect(deployFailureToast(error, i18n.t.bind(i18n))).toEqual({ text, reloadProjects: reload });
  });
});
