// Records exchanged with the backend. Field names are the backend's own: snake_case for local records,
// camelCase for records the maker's service defines.

export type AgentTemplate = "claude" | "codex" | "gemini";

export interface Project {
  id: string;
  name: string;
  slug: string;
  path: string;
  port: number;
  template: AgentTemplate;
  /** Owned by the UI: set while this page has started the project's development server. */
  go_server_pid: number | null;
  /** Absent until the project has a managed deploy. */
  deployed_slug?: string | null;
  /** Absent for projects created before template versions were recorded. */
  template_version?: number;
  created_at: string;
}

export interface StartServerResult {
  pid: number;
  template_updated_to: number | null;
  /** How the server reloads on changes: the air tool, the built-in watcher, or none (no .air.toml). */
  hot_reload?: "air" | "watcher" | "off";
  /** True on the first start of this app run that fell back to the built-in watcher. */
  hot_reload_notice?: boolean;
}

export type ThemeName = "light" | "dark" | "system";

export interface AppPreferences {
  theme: ThemeName;
  language: string | null;
  last_active_project_id?: string | null;
  onboarding_completed?: boolean;
}

export interface AuthUser {
  id: string;
  name: string;
  email: string;
  image: string | null;
}

export interface AuthState {
  token: string;
  expiresAt: string;
  user: AuthUser;
}

export interface DeployStartResult {
  job_id: string;
  slug: string;
}

export interface Workspace {
  id: string;
  name: string;
  slug: string;
  machineState: string;
  region: string | null;
  template: string | null;
  errorMessage: string | null;
  suspendedAt: string | null;
  suspendReason: string | null;
  createdAt: string;
  updatedAt: string | null;
}

/** The typed error envelope: `type` always, `message` for kinds with text, `max_bytes` for DataTooLarge. */
export interface TypedError {
  type: string;
  message?: string;
  max_bytes?: number;
}

/** A rejection from the backend: the typed envelope, or plain text (preferences, notifications, shell). */
export type CommandError = TypedError | string;

export type CommandResult<T> = { status: "ok"; data: T } | { status: "error"; error: CommandError };
