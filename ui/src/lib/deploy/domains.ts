// Where deployed sites live. Managed sites are sub-domains of the service domain; own-account sites
// are Fly.io apps on the Fly.io app domain. Both are build-time settings with the production values as
// defaults (the backend has its own copies for its log lines).
export const SERVICE_DOMAIN: string = import.meta.env.VITE_TALVEN_SERVICE_DOMAIN || "talven.dev";
export const FLY_APP_DOMAIN: string = import.meta.env.VITE_TALVEN_FLY_APP_DOMAIN || "fly.dev";

export type DeployMode = "managed" | "own-account";

export function domainFor(mode: DeployMode): string {
  return mode === "managed" ? SERVICE_DOMAIN : FLY_APP_DOMAIN;
}

/** The host a deployed name is reached at: the name, a dot and the mode's domain. */
export function siteHost(name: string, mode: DeployMode): string {
  return `${name}.${domainFor(mode)}`;
}

export function siteUrl(name: string, mode: DeployMode): string {
  return `https://${siteHost(name, mode)}`;
}

const MANAGED_APP_PREFIX = "talven-";

/**
 * The address announced when a deploy ends. A managed deploy reports its workspace slug (which may
 * carry the app prefix) and lives on the service domain; an own-account deploy reports its Fly.io app
 * name. The job's own target decides: the Fly.io app of a managed site is not where users reach it.
 */
export function deployedAddress(slug: string, mode: DeployMode): string {
  if (mode === "managed") {
    const name = slug.startsWith(MANAGED_APP_PREFIX) ? slug.slice(MANAGED_APP_PREFIX.length) : slug;
    return siteHost(name, "managed");
  }
  return siteHost(slug, "own-account");
}
