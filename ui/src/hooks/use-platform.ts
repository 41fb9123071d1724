import { useEffect, useState } from "react";
import { osApi, type OsName } from "@/lib/ipc/plugins";

let cached: Promise<OsName> | null = null;

/** The operating system the shell reports; when it cannot be read, macOS is assumed. */
export function readPlatform(): Promise<OsName> {
  if (!cached) {
    cached = osApi.platform().then(
      (name) => (name === "windows" || name === "macos" ? name : "linux"),
      () => "macos" as const,
    );
  }
  return cached;
}

export function resetPlatformCache() {
  cached = null;
}

export function usePlatform(): OsName | null {
  const [platform, setPlatform] = useState<OsName | null>(null);
  useEffect(() => {
    let alive = true;
    void readPlatform().then((p) => alive && setPlatform(p));
    return () => {
      alive = false;
    };
  }, []);
  return platform;
}
