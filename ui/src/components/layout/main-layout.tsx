import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { TourOverlay } from "@/components/onboarding/tour-overlay";
import { PreferencesDialog, type PreferencesPane } from "@/components/preferences/preferences-dialog";
import { FirstProjectPage } from "@/components/workspace/first-project-page";
import { useGlobalShortcuts } from "@/hooks/use-global-shortcuts";
import { commands } from "@/lib/commands";
import { logger } from "@/lib/logger";
import { scheduleTourStart } from "@/lib/onboarding/tour";
import { useOnboardingStore } from "@/stores/onboarding-store";
import { useProjectStore } from "@/stores/project-store";
import { TitleBar } from "./title-bar";
import { WorkspacePanels } from "./workspace-panels";

/** Once per mount, when the first load found projects: the tour and the last active project. */
function useFirstLoadEffects(loaded: boolean) {
  const done = useRef(false);
  useEffect(() => {
    if (!loaded || done.current) return;
    done.current = true;
    const { projects } = useProjectStore.getState();
    if (projects.length === 0) return;
    let alive = true;
    const cancelTour = scheduleTourStart({
      projectCount: projects.length,
      isCompleted: () => useOnboardingStore.getState().loadOnboardingState(),
      start: () => useOnboardingStore.getState().startGuide(),
    });
    void (async () => {
      try {
        const prefs = await commands.loadPreferences();
        if (prefs.status !== "ok" || !alive) return;
        const id = prefs.data.last_active_project_id;
        if (id && useProjectStore.getState().projects.some((p) => p.id === id)) {
          useProjectStore.getState().setActiveProject(id);
        }
      } catch (e) {
        logger.warn("Restoring the last active project failed", { error: String(e) });
      }
    })();
    return () => {
      alive = false;
      cancelTour();
    };
  }, [loaded]);
}

function ContentArea() {
  const { t } = useTranslation();
  const loading = useProjectStore((s) => s.loading);
  const hasProjects = useProjectStore((s) => s.projects.length > 0);
  if (loading) return <div className="flex h-full items-center justify-center text-muted-foreground">{t("screen.loading")}</div>;
  if (!hasProjects) return <FirstProjectPage />;
  return <WorkspacePanels />;
}

export function MainLayout() {
  const { t } = useTranslation();
  const [loaded, setLoaded] = useState(false);
  const [pane, setPane] = useState<PreferencesPane>("general");
  useGlobalShortcuts();

  useEffect(() => {
    let alive = true;
    void useProjectStore
      .getState()
      .loadProjects()
      .then(() => alive && setLoaded(true));
    return () => {
      alive = false;
    };
  }, []);
  useFirstLoadEffects(loaded);

  return (
    <div className="flex h-full w-full flex-col overflow-hidden rounded-lg bg-background" data-screen="main">
      <TitleBar />
      <main className="min-h-0 flex-1">
        <h1 className="sr-only">{t("main.heading")}</h1>
        <ContentArea />
      </main>
      <TourOverlay />
      <PreferencesDialog pane={pane} onPaneChange={setPane} />
    </div>
  );
}
