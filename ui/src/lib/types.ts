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

/** A tool looked for on this computer's PATH (find_local_tools, use_local_tools). */
export type LocalToolName = "go" | "claude" | "codex" | "gemini" | "node" | "ko" | "flyctl";
export interface LocalTool {
  tool: LocalToolName;
  path: string | null;
  /** The first line its version command printed. */
  version: string | null;
  /** null when it can be used. */
  problem: "missing" | "too_old" | "not_working" | null;
}
export interface LocalToolsReport {
  /** A Go of at least `go_minimum` and at least one agent CLI were found. */
  usable: boolean;
  go_minimum: string;
  tools: LocalTool[];
  /** The user has chosen these tools over the private toolchain. */
  chosen: boolean;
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
  /** Where the deploy control publishes: the service's hosting (default) or the user's own Fly.io account. */
  deploy_mode?: "managed" | "own-account" | null;
  /** Absent or null: chat sessions have no spending limit. */
  chat_session_budget_usd?: number | null;
  /** True: switching projects leaves the other projects' development servers running. */
  keep_servers_running?: boolean | null;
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

/** One recorded chat session of a project, as `list_chat_sessions` gives it (latest use first). */
export interface ChatSessionSummary {
  id: string;
  /** the start of the session's first message */
  title: string;
  working_dir: string;
  created_at: string;
  last_used_at: string;
  /** the sum of the costs its turns reported; 0 when none did */
  total_cost_usd: number;
}

/** One entry of a recorded session: the user's message, an output line of the agent, the end of a turn. */
export type ChatHistoryEntry =
  | { kind: "user"; text: string; at: string }
  | { kind: "line"; line: string; at: string }
  | { kind: "done"; exit_code: number; aborted?: boolean; at: string };

export interface ChatSessionRecord {
  session: ChatSessionSummary;
  entries: ChatHistoryEntry[];
}

/** Something that went wrong in a project's preview, read from its server.log. */
export interface PreviewProblem {
  /** "build": a compiler error of the latest build; the others come from the previewed page. */
  kind: "build" | "console" | "exception" | "rejection" | "request";
  message: string;
  file?: string;
  line?: number;
  column?: number;
  /** The page that reported it. */
  url?: string;
  /** Where its line starts in server.log. */
  offset: number;
}

export interface PreviewProblems {
  problems: PreviewProblem[];
  /** The last lines of server.log, without the page's reports. */
  log_tail: string[];
  log_size: number;
}

/** One checkpoint of a project: a commit of its git repository (list_checkpoints). */
export interface Checkpoint {
  /** the commit's full hash */
  id: string;
  /** its subject: the request of the turn that made it */
  message: string;
  created_at: string;
  /** "creation" (the project's first commit), "turn", "restore", or "commit" (made by the agent or the user) */
  kind: "creation" | "turn" | "restore" | "commit";
  /** for a restore: the checkpoint it brought back */
  restored_from: string | null;
  files_changed: number;
  insertions: number;
  deletions: number;
}

export interface CheckpointDiff {
  id: string;
  /** unified diff against the checkpoint before it */
  diff: string;
  /** cut at a line end because it was too long */
  truncated: boolean;
}

export interface RestoreResult {
  /** the checkpoint the restore made; null when the project already matched */
  checkpoint: Checkpoint | null;
  /** the dev server's new pid when it was running and was restarted */
  server_pid: number | null;
}
