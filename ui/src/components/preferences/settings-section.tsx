import type { ReactNode } from "react";

export function SettingsSection({ title, children }: { title: string; children: ReactNode }) {
  return (
    <section className="space-y-4">
      <div>
        <h3 className="text-base font-semibold">{title}</h3>
        <hr className="mt-2 border-border" />
      </div>
      {children}
    </section>
  );
}

export function SettingsField({ label, description, children, htmlFor }: { label: string; description: string; children: ReactNode; htmlFor?: string }) {
  return (
    <div className="flex flex-col gap-2 sm:flex-row sm:items-center sm:justify-between">
      <div className="space-y-0.5">
        <label className="text-sm font-medium" htmlFor={htmlFor}>
          {label}
        </label>
        <p className="text-sm text-muted-foreground">{description}</p>
      </div>
      {children}
    </div>
  );
}
