import { ExternalLink } from "lucide-react";
import { useEffect, useRef, useState, type FormEvent } from "react";
import { useTranslation } from "react-i18next";
import { Button } from "@/components/ui/button";
import { Spinner } from "@/components/ui/spinner";
import { codeFromPastedText } from "@/lib/sign-in-code";
import { useAuthStore, type AuthErrorInfo } from "@/stores/auth-store";
import type { TFunction } from "i18next";
import { DisplaySettings } from "./display-settings";
import { GoogleMark } from "./google-mark";

/** The store's error in words a person can act on; the raw detail has gone to the console log. */
export function signInErrorText(info: AuthErrorInfo | null, raw: string | null, t: TFunction): string | null {
  if (!raw) return null;
  // Page-side failures (talven unreachable) already carry a sentence meant for people.
  if (info?.kind === "page") return raw;
  switch (info?.action) {
    case "exchangeCode":
      if (info.kind === "ExchangeFailed") return t("signIn.codeRefused");
      if (info.kind === "NetworkError") return t("signIn.serviceUnreachable");
      return t("signIn.failed");
    case "signIn":
      return t("signIn.browserFailed");
    default:
      return t("signIn.failed");
  }
}

export function SignInScreen() {
  const { t } = useTranslation();
  const loading = useAuthStore((s) => s.loading);
  const error = useAuthStore((s) => s.error);
  const errorInfo = useAuthStore((s) => s.errorInfo);
  const signIn = useAuthStore((s) => s.signIn);
  const exchangeCode = useAuthStore((s) => s.exchangeCode);
  const [manual, setManual] = useState(false);
  const [browserOpened, setBrowserOpened] = useState(false);
  const [code, setCode] = useState("");
  const [localError, setLocalError] = useState<string | null>(null);
  const field = useRef<HTMLInputElement>(null);
  const wasLoading = useRef(false);

  // After a refused code the field keeps its text and gets the focus back, ready to be corrected.
  useEffect(() => {
    if (wasLoading.current && !loading && error) field.current?.focus();
    wasLoading.current = loading;
  }, [loading, error]);

  const startGoogle = async () => {
    setLocalError(null);
    const opened = await signIn();
    setBrowserOpened(opened);
    setManual(true);
  };

  const connect = (e?: FormEvent) => {
    e?.preventDefault();
    if (loading) return;
    const parsed = codeFromPastedText(code);
    if ("error" in parsed) {
      if (parsed.error === "no-code") setLocalError(t("signIn.codeUnreadable"));
      return;
    }
    setLocalError(null);
    void exchangeCode(parsed.code);
  };

  const message = localError ?? signInErrorText(errorInfo, error, t);
  const showForm = manual || browserOpened;

  return (
    <main className="flex h-full w-full flex-col items-center justify-center gap-10 overflow-y-auto bg-background p-6" data-screen="sign-in">
      <div className="flex w-full max-w-sm flex-col items-center gap-6">
        <div className="text-center">
          <h1 className="text-2xl font-semibold">{t("signIn.title")}</h1>
          <p className="mt-1 text-sm text-muted-foreground">{t("signIn.subtitle")}</p>
        </div>
        <Button variant="outline" className="w-full" disabled={loading} onClick={() => void startGoogle()}>
          {loading ? <Spinner /> : <GoogleMark className="h-4 w-4" />}
          {t("signIn.google")}
        </Button>
        {browserOpened && (
          <div role="status" className="flex w-full gap-3 rounded-md border bg-muted p-3 text-sm" data-testid="browser-opened">
            <ExternalLink className="mt-0.5 h-4 w-4 shrink-0 text-muted-foreground" aria-hidden="true" />
            <div className="space-y-1">
              <p>{t("signIn.browserOpened")}</p>
              <p className="text-muted-foreground">{t("signIn.browserOpenedPaste")}</p>
            </div>
          </div>
        )}
        {showForm ? (
          <form className="flex w-full flex-col gap-2" onSubmit={connect} aria-busy={loading}>
            <label htmlFor="sign-in-code" className="text-sm font-medium">
              {t("signIn.codeLabel")}
            </label>
            <input
              id="sign-in-code"
              ref={field}
              autoFocus={!browserOpened}
              value={code}
              readOnly={loading}
              aria-invalid={message ? true : undefined}
              aria-describedby={message ? "sign-in-error" : undefined}
              placeholder={t("signIn.codePlaceholder")}
              autoComplete="off"
              spellCheck={false}
              onChange={(e) => {
                setCode(e.target.value);
                setLocalError(null);
              }}
              className="h-10 w-full rounded-md border border-input bg-background px-3 text-sm outline-none focus-visible:ring-2 focus-visible:ring-ring read-only:opacity-70"
            />
            <Button type="submit" variant="brand" className="w-full" disabled={loading || code.trim() === ""}>
              {loading && <Spinner />}
              {t("signIn.connect")}
            </Button>
            {loading && (
              <p role="status" className="sr-only">
                {t("signIn.connecting")}
              </p>
            )}
          </form>
        ) : (
          <button type="button" className="text-xs text-muted-foreground underline" onClick={() => setManual(true)}>
            {t("signIn.pasteManually")}
          </button>
        )}
        {message && (
          <p id="sign-in-error" role="alert" className="text-center text-sm text-destructive">
            {message}
          </p>
        )}
      </div>
      <DisplaySettings />
    </main>
  );
}
