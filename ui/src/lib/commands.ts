// The command facade: one method per backend command. Every method but `quitApp` resolves to
// { status: "ok", data } or { status: "error", error } with the backend's rejection as it came (the
// typed envelope or plain text). A script error raised in the page (the bridge itself failing) is not a
// rejection of the backend and is rethrown, so callers only need a catch block for that case.
import { invoke } from "./ipc";
import type {
  AgentTemplate,
  AppPreferences,
  AuthState,
  ChatSessionRecord,
  Checkpoint,
  CheckpointDiff,
  ChatSessionSummary,
  CommandError,
  CommandResult,
  DeployStartResult,
  PreviewProblems,
  Project,
  LocalToolsReport,
  RestoreResult,
  StartServerResult,
  Workspace,
} from "./types";

async function call<T>(cmd: string, args?: Record<string, unknown>): Promise<CommandResult<T>> {
  try {
    const data = (await invoke(cmd, args)) as T;
    return { status: "ok", data };
  } catch (e) {
    if (e instanceof Error) throw e;
    return { status: "error", error: e as CommandError };
  }
}

// The last write of each terminal still on its way; the next one is sent once it has been answered. Calls
// sent together may be dispatched by the backend in any order, so order is kept here.
const ptyWrites = new Map<string, Promise<unknown>>();

function inOrder<T>(ptyId: string, send: () => Promise<T>): Promise<T> {
  const previous = ptyWrites.get(ptyId) ?? Promise.resolve();
  const next = previous.then(send, send);
  const settled = next.catch(() => undefined);
  ptyWrites.set(ptyId, settled);
  void settled.then(() => {
    if (ptyWrites.get(ptyId) === settled) ptyWrites.delete(ptyId);
  });
  return next;
}

/** A terminal id of the form the backend accepts from the page: "pty-{projectId}-{uuid}". */
export function newPtyId(projectId: string): string {
  return `pty-${projectId}-${crypto.randomUUID()}`;
}

export const commands = {
  /** Awaited directly: the backend exits and the promise never settles on success. */
  quitApp: async (): Promise<void> => {
    await invoke("quit_app");
  },
  authSignIn: () => call<null>("auth_sign_in"),
  authExchangeCode: (code: string) => call<AuthState>("auth_exchange_code", { code }),
  authGetSession: () => call<AuthState | null>("auth_get_session"),
  authSignOut: () => call<null>("auth_sign_out"),
  /** With `projectId` the backend records the turn in that project's chat history. */
  sendChatMessage: (sessionId: string, message: string, workingDir: string, isFirstTurn: boolean, projectId?: string | null) =>
    call<null>("send_chat_message", { sessionId, message, workingDir, isFirstTurn, ...(projectId ? { projectId } : {}) }),
  abortChat: (sessionId: string) => call<null>("abort_chat", { sessionId }),
  checkClaudeAuth: () => call<unknown>("check_claude_auth"),
  listChatSessions: (projectId: string) => call<ChatSessionSummary[]>("list_chat_sessions", { projectId }),
  loadChatSession: (projectId: string, sessionId: string) =>
    call<ChatSessionRecord>("load_chat_session", { projectId, sessionId }),
  flyAuthStatus: () => call<boolean>("fly_auth_status"),
  flyAuthLogin: () => call<boolean>("fly_auth_login"),
  deployProject: (projectId: string, slug: string) =>
    call<DeployStartResult>("deploy_project", { projectId, slug }),
  deployProjectByof: (projectId: string, appName: string) =>
    call<DeployStartResult>("deploy_project_byof", { projectId, appName }),
  cancelDeploy: (jobId: string) => call<null>("cancel_deploy", { jobId }),
  removeByofDeploy: (projectId: string, appName: string) =>
    call<null>("remove_byof_deploy", { projectId, appName }),
  removeManagedDeploy: (projectId: string, slug: string) =>
    call<null>("remove_managed_deploy", { projectId, slug }),
  loadPreferences: () => call<AppPreferences>("load_preferences"),
  savePreferences: (preferences: AppPreferences) => call<null>("save_preferences", { preferences }),
  /** Changes only the named members (null clears an optional one) under the backend's lock; resolves
   * to the whole record as saved. Use this for a change of one setting, never load + save. */
  updatePreferences: (patch: Partial<AppPreferences>) => call<AppPreferences>("update_preferences", { patch }),
  sendNativeNotification: (title: string, body: string | null) =>
    call<null>("send_native_notification", { title, body }),
  saveEmergencyData: (filename: string, data: unknown) => call<null>("save_emergency_data", { filename, data }),
  loadEmergencyData: (filename: string) => call<unknown>("load_emergency_data", { filename }),
  cleanupOldRecoveryFiles: () => call<number>("cleanup_old_recovery_files"),
  checkSetup: () => call<boolean>("check_setup"),
  clearSetup: () => call<null>("clear_setup"),
  runSetup: () => call<null>("run_setup"),
  updateTools: () => call<null>("update_tools"),
  getToolsDir: () => call<string>("get_tools_dir"),
  /** Looks for Go and the agent CLIs already installed on this computer; runs their version commands. */
  findLocalTools: () => call<LocalToolsReport>("find_local_tools"),
  /** Records the choice of those tools instead of the private toolchain (the backend searches again). */
  useLocalTools: () => call<LocalToolsReport>("use_local_tools"),
  listProjects: () => call<Project[]>("list_projects"),
  createProject: (name: string, template: AgentTemplate) => call<Project>("create_project", { name, template }),
  deleteProject: (id: string) => call<null>("delete_project", { id }),
  startGoServer: (id: string) => call<StartServerResult>("start_go_server", { id }),
  stopGoServer: (id: string) => call<null>("stop_go_server", { id }),
  getPreviewProblems: (id: string) => call<PreviewProblems>("get_preview_problems", { id }),
  cleanupOrphanProjects: () => call<string[]>("cleanup_orphan_projects"),
  exportProject: (id: string, savePath: string) => call<null>("export_project", { id, savePath }),
  /** Newest first; the last one is the project's creation. */
  listCheckpoints: (projectId: string) => call<Checkpoint[]>("list_checkpoints", { projectId }),
  checkpointDiff: (projectId: string, checkpointId: string) =>
    call<CheckpointDiff>("checkpoint_diff", { projectId, checkpointId }),
  /** The dev server is stopped and started again around the change; the restore is a checkpoint itself. */
  restoreCheckpoint: (projectId: string, checkpointId: string) =>
    call<RestoreResult>("restore_checkpoint", { projectId, checkpointId }),
  /** Opens a terminal. Pass `ptyId` (see `newPtyId`) and listen to `pty-output-{ptyId}` first: the shell
   * prints at once, and output sent before a listener exists is not sent again. */
  createPty: (projectId: string, projectPath: string, rows: number, cols: number, ptyId?: string) =>
    call<string>("create_pty", ptyId ? { projectId, projectPath, rows, cols, ptyId } : { projectId, projectPath, rows, cols }),
  /** Keystrokes reach the terminal in the order given: each terminal's writes are sent one after the
   * other (the backend answers as soon as it has queued them), never side by side. */
  writePty: (ptyId: string, data: number[]) => inOrder(ptyId, () => call<null>("write_pty", { ptyId, data })),
  resizePty: (ptyId: string, rows: number, cols: number) => call<null>("resize_pty", { ptyId, rows, cols }),
  closePty: (ptyId: string) => call<null>("close_pty", { ptyId }),
  listWorkspaces: () => call<Workspace[]>("list_workspaces"),
  startWorkspace: (id: string) => call<null>("start_workspace", { id }),
  stopWorkspace: (id: string) => call<null>("stop_workspace", { id }),
  deleteWorkspace: (id: string) => call<null>("delete_workspace", { id }),
};

export type Commands = typeof commands;

/** The message of a typed error, else its type; plain text as it is. */
export function errorText(error: CommandError): string {
  if (typeof error === "string") return error;
  return error.message ?? error.type;
}

/** The type of a typed error; plain text as it is. */
export function errorType(error: CommandError): string {
  return typeof error === "string" ? error : error.type;
}

export function errorMessage(error: CommandError): string | undefined {
  return typeof error === "string" ? error : error.message;
}
