import { useEffect, useState } from "react";
import { CrashBoundary } from "@/components/crash-boundary";
import { MainLayout } from "@/components/layout/main-layout";
import { QuitDialog } from "@/components/quit-dialog";
import { LoadingScreen } from "@/components/screens/loading-screen";
import { SetupScreen } from "@/components/screens/setup-screen";
import { SignInScreen } from "@/components/screens/sign-in-screen";
import { ThemeProvider } from "@/components/theme-provider";
import { startApp } from "@/lib/startup";
import { useAuthStore } from "@/stores/auth-store";

export type Screen = "loading" | "sign-in" | "setup" | "main";

export function chooseScreen(setupDone: boolean | null, signedIn: boolean, authLoading: boolean): Screen {
  if (setupDone === null || authLoading) return "loading";
  if (!signedIn) return "sign-in";
  return setupDone ? "main" : "setup";
}

function Screens() {
  const [setupDone, setSetupDone] = useState<boolean | null>(null);
  const signedIn = useAuthStore((s) => s.authState !== null);
  const authLoading = useAuthStore((s) => s.loading);

  useEffect(() => startApp({ onSetupState: setSetupDone }), []);

  const screen = chooseScreen(setupDone, signedIn, authLoading);
  if (screen === "loading") return <LoadingScreen />;
  return (
    <>
      <QuitDialog />
      {screen === "sign-in" && <SignInScreen />}
      {screen === "setup" && <SetupScreen onComplete={() => setSetupDone(true)} />}
      {screen === "main" && <MainLayout />}
    </>
  );
}

export function App() {
  return (
    <CrashBoundary>
      <ThemeProvider>
        <Screens />
      </ThemeProvider>
    </CrashBoundary>
  );
}
