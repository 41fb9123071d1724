import { WifiOff } from "lucide-react";
import { useTranslation } from "react-i18next";
import { Spinner } from "@/components/ui/spinner";
import { useConnectionStore } from "@/stores/connection-store";

/** Shown over every screen while the backend cannot be reached and the page keeps trying. */
export function ConnectionBanner() {
  const { t } = useTranslation();
  const reconnecting = useConnectionStore((s) => s.link === "reconnecting");
  return (
    <div role="status" aria-live="polite" className="pointer-events-none fixed inset-x-0 top-10 z-[100] flex justify-center px-2">
      {reconnecting && (
        <p
          className="pointer-events-auto flex items-center gap-2 rounded-md border border-amber-300 bg-amber-50 px-3 py-1.5 text-sm font-medium text-amber-950 shadow dark:border-amber-700 dark:bg-amber-950 dark:text-amber-50"
          data-testid="connection-banner"
        >
          <WifiOff className="h-4 w-4" aria-hidden="true" />
          {t("connection.reconnecting")}
          <Spinner />
        </p>
      )}
    </div>
  );
}
