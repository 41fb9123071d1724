import { CheckCircle2, CircleSlash } from "lucide-react";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { Button } from "@/components/ui/button";
import { commands, errorText } from "@/lib/commands";
import type { LocalTool, LocalToolsReport } from "@/lib/types";

/** Product names: the same in every language. */
const TOOL_NAMES: Record<LocalTool["tool"], string> = {
  go: "Go",
  claude: "Claude Code",
  codex: "Codex",
  gemini: "Gemini CLI",
  node: "Node.js",
  ko: "ko",
  flyctl: "flyctl",
};

/** What a tool that cannot be used means for the user. */
function problemKey(tool: LocalTool): string {
  if (tool.problem === "too_old") return "setup.local.tooOld";
  if (tool.problem === "not_working") return "setup.local.notWorking";
  if (tool.tool === "node") return "setup.local.missingNode";
  if (tool.tool === "ko" || tool.tool === "flyctl") return "setup.local.missingDeploy";
  return "setup.local.missing";
}

/**
 * The tools already installed on this computer, offered instead of the private toolchain when setup
 * could not install it. Lists what was found (path and version) and what was not, and what that leaves
 * out; choosing records the choice in the backend and finishes setup.
 */
export function LocalToolsOffer({ report, onChosen }: { report: LocalToolsReport | "searching" | null; onChosen: () => void }) {
  const { t } = useTranslation();
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  if (report === null) return null;
  if (report === "searching") {
    return (
      <p className="text-sm text-muted-foreground" data-testid="local-tools-searching">
        {t("setup.local.searching")}
      </p>
    );
  }
  if (!report.tools.some((tool) => tool.path)) return null;

  const choose = async () => {
    setBusy(true);
    setError(null);
    try {
      const r = await commands.useLocalTools();
      if (r.status === "ok") {
        onChosen();
        return;
      }
      setError(t("setup.local.failed", { message: errorText(r.error) }));
    } catch (e) {
      setError(t("setup.local.failed", { message: e instanceof Error ? e.message : String(e) }));
    }
    setBusy(false);
  };

  return (
    <section className="w-full rounded-md border p-4 text-start" aria-labelledby="local-tools-title" data-testid="local-tools">
      <h2 id="local-tools-title" className="font-medium">
        {t("setup.local.title")}
      </h2>
      <p className="mt-1 text-sm text-muted-foreground">{t("setup.local.intro")}</p>
      <ul className="mt-3 space-y-1.5 text-sm">
        {report.tools.map((tool) => (
          <li key={tool.tool} className="flex items-start gap-2" data-testid={`local-tool-${tool.tool}`}>
            {tool.problem ? (
              <CircleSlash className="mt-0.5 h-4 w-4 shrink-0 text-muted-foreground" aria-hidden="true" />
            ) : (
              <CheckCircle2 className="mt-0.5 h-4 w-4 shrink-0 text-brand" aria-hidden="true" />
            )}
            <span className="min-w-0">
              <span className="font-medium">{TOOL_NAMES[tool.tool]}</span>{" "}
              {tool.problem ? (
                <span className="text-muted-foreground">
                  {t(problemKey(tool), { version: tool.version ?? "", minimum: report.go_minimum, path: tool.path ?? "" })}
                </span>
              ) : (
                <span className="text-muted-foreground">
                  {tool.version}
                  <span className="block break-all font-mono text-xs" dir="ltr">
                    {tool.path}
                  </span>
                </span>
              )}
            </span>
          </li>
        ))}
      </ul>
      {report.usable ? (
        <Button variant="outline" className="mt-4 w-full" disabled={busy} onClick={() => void choose()}>
          {t("setup.local.use")}
        </Button>
      ) : (
        <p className="mt-3 text-sm" data-testid="local-tools-not-enough">
          {t("setup.local.notEnough", { minimum: report.go_minimum })}
        </p>
      )}
      {error && (
        <p role="alert" className="mt-2 text-sm text-destructive">
          {error}
        </p>
      )}
    </section>
  );
}
