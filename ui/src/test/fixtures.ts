import type { AuthState, Project } from "@/lib/types";

export function project(id: string, extra: Partial<Project> = {}): Project {
  return {
    id,
    name: `Project ${id}`,
    slug: `project-${id}`,
    path: `/data/projects/project-${id}`,
    port: 3000,
    template: "codex",
    go_server_pid: null,
    deployed_slug: null,
    template_version: 1,
    created_at: "2026-01-01T00:00:00+00:00",
    ...extra,
  };
}

export const session: AuthState = {
  token: "t-123",
  expiresAt: "2099-01-01T00:00:00Z",
  user: { id: "u1", name: "Ada Lovelace", email: "ada@example.com", image: null },
};
