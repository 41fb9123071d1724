import { LogOut, PlugZap, RefreshCw, ShieldAlert } from "lucide-react";
import { useTranslation } from "react-i18next";

export type Notice = "quit" | "restarted" | "no-token";

const ICONS = { quit: LogOut, restarted: RefreshCw, "no-token": ShieldAlert } as const;

/**
 * A full-window explanation for the times this page cannot go on: talven quit, talven was restarted
 * and no longer knows this page, or the page was opened without its access key.
 */
export function NoticeScreen({ notice }: { notice: Notice }) {
  const { t } = useTranslation();
  const Icon = ICONS[notice] ?? PlugZap;
  let title: string;
  let lines: string[];
  switch (notice) {
    case "quit":
      title = t("quitted.title");
      lines = [t("quitted.description")];
      break;
    case "restarted":
      title = t("connection.restarted.title");
      // The page cannot tell a browser tab from the desktop window's view: both ways back are given.
      lines = [t("connection.restarted.browser"), t("connection.restarted.desktop")];
      break;
    default:
      title = t("noToken.title");
      lines = [t("noToken.description"), t("noToken.howTo")];
  }
  return (
    <main className="flex h-full w-full items-center justify-center bg-background p-6" data-screen={`notice-${notice}`}>
      <div className="flex w-full max-w-md flex-col items-center gap-4 text-center">
        <div className="flex h-16 w-16 items-center justify-center rounded-full bg-muted">
          <Icon className="h-8 w-8 text-muted-foreground" aria-hidden="true" />
        </div>
        <h1 className="text-xl font-semibold">{title}</h1>
        {lines.map((l) => (
          <p key={l} className="text-sm text-muted-foreground">
            {l}
          </p>
        ))}
      </div>
    </main>
  );
}
