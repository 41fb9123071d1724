import { useTranslation } from "react-i18next";

export function LoadingScreen() {
  const { t } = useTranslation();
  return (
    <main className="flex h-full w-full items-center justify-center bg-background text-muted-foreground" data-screen="loading" aria-busy="true">
      <p role="status">{t("screen.loading")}</p>
    </main>
  );
}
