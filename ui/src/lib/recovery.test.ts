import { beforeEach, describe, expect, it } from "vitest";
import { FakeTransport, installFakeTransport } from "@/test/fake-transport";
import { cleanupOldRecoveryFiles, recoveryErrorText, saveEmergencyData } from "./recovery";

let fake: FakeTransport;
beforeEach(() => {
  fake = installFakeTransport();
});

describe("recovery error texts", () => {
  it.each([
    [{ type: "FileNotFound" }, "File not found"],
    [{ type: "ValidationError", message: "bad name" }, "Validation error: bad name"],
    [{ type: "DataTooLarge", max_bytes: 10485760 }, "Data too large (max 10485760 bytes)"],
    [{ type: "IoError", message: "disk full" }, "IO error: disk full"],
    [{ type: "ParseError", message: "eof" }, "Parse error: eof"],
    ["command `save_emergency_data` is not available in this build", "command `save_emergency_data` is not available in this build"],
  ])("%j", (error, text) => {
    expect(recoveryErrorText(error)).toBe(text);
  });

  it("the save and cleanup wrappers fail with the mapped text", async () => {
    fake.reject("save_emergency_data", { type: "DataTooLarge", max_bytes: 5 });
    await expect(saveEmergencyData("crash-1", { a: 1 }, true)).rejects.toThrow("Data too large (max 5 bytes)");
    fake.reject("cleanup_old_recovery_files", { type: "IoError", message: "denied" });
    await expect(cleanupOldRecoveryFiles()).rejects.toThrow("IO error: denied");
    fake.ok("cleanup_old_recovery_files", 3);
    await expect(cleanupOldRecoveryFiles()).resolves.toBe(3);
  });
});
