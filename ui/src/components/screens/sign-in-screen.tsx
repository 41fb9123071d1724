import { useState } from "react";
import { Button } from "@/components/ui/button";
import { Spinner } from "@/components/ui/spinner";
import { useAuthStore } from "@/stores/auth-store";
import { GoogleMark } from "./google-mark";

export function SignInScreen() {
  const loading = useAuthStore((s) => s.loading);
  const error = useAuthStore((s) => s.error);
  const signIn = useAuthStore((s) => s.signIn);
  const exchangeCode = useAuthStore((s) => s.exchangeCode);
  const [manual, setManual] = useState(false);
  const [code, setCode] = useState("");

  const connect = () => {
    const trimmed = code.trim();
    if (!trimmed || loading) return;
    void exchangeCode(trimmed);
  };

  return (
    <div className="flex h-full w-full items-center justify-center bg-background" data-screen="sign-in">
      <div className="flex w-full max-w-sm flex-col items-center gap-6 px-6">
        <div className="text-center">
          <h1 className="text-2xl font-semibold">Welcome to talven</h1>
          <p className="mt-1 text-sm text-muted-foreground">Sign in to deploy your projects</p>
        </div>
        <Button variant="outline" className="w-full" disabled={loading} onClick={() => void signIn()}>
          {loading ? <Spinner /> : <GoogleMark className="h-4 w-4" />}
          Sign in with Google
        </Button>
        {manual ? (
          <div className="flex w-full flex-col gap-2">
            <input
              autoFocus
              value={code}
              disabled={loading}
              placeholder="Paste auth code from browser"
              onChange={(e) => setCode(e.target.value)}
              onKeyDown={(e) => {
                if (e.key === "Enter") connect();
              }}
              className="h-10 w-full rounded-md border border-input bg-background px-3 text-sm outline-none focus-visible:ring-2 focus-visible:ring-ring"
            />
            <Button variant="brand" className="w-full" disabled={loading || code.trim() === ""} onClick={connect}>
              {loading && <Spinner />}
              Connect
            </Button>
          </div>
        ) : (
          <button type="button" className="text-xs text-muted-foreground underline" onClick={() => setManual(true)}>
            Paste code manually
          </button>
        )}
        {error && (
          <p role="alert" className="text-center text-sm text-destructive">
            {error}
          </p>
        )}
      </div>
    </div>
  );
}
