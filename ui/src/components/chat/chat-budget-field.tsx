import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { SettingsField } from "@/components/preferences/settings-section";
import { usePreferences, useSavePreferences } from "@/hooks/use-preferences";
import { budgetFrom } from "./budget";

/** The budget field as text: empty for none. */
const shown = (v: unknown) => {
  const b = budgetFrom(v);
  return b === null ? "" : String(b);
};

/** The optional spending limit per chat session, saved when the field is left or Enter is pressed. */
export function ChatBudgetField() {
  const { t } = useTranslation();
  const { data: preferences } = usePreferences();
  const save = useSavePreferences();
  const stored = preferences?.chat_session_budget_usd;
  const [text, setText] = useState(shown(stored));
  useEffect(() => setText(shown(stored)), [stored]);

  const commit = () => {
    const trimmed = text.trim().replace(",", ".");
    const value = trimmed === "" ? null : budgetFrom(Number(trimmed));
    if (trimmed !== "" && value === null) {
      setText(shown(stored));
      return;
    }
    if (value === budgetFrom(stored)) return;
    save.mutate({ chat_session_budget_usd: value });
  };

  return (
    <div className="mt-6">
      <SettingsField label={t("preferences.general.chatBudget")} description={t("preferences.general.chatBudgetDescription")} htmlFor="chat-budget">
        <input
          id="chat-budget"
          inputMode="decimal"
          value={text}
          onChange={(e) => setText(e.target.value)}
          onBlur={commit}
          onKeyDown={(e) => e.key === "Enter" && commit()}
          className="h-9 w-28 rounded-md border border-input bg-background px-2 text-sm outline-none focus-visible:ring-2 focus-visible:ring-ring"
        />
      </SettingsField>
    </div>
  );
}
