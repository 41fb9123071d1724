// What a failed deploy start tells the user, by the error's type.
import type { TFunction } from "i18next";
import { errorMessage, errorType } from "@/lib/commands";
import type { CommandError } from "@/lib/types";

export interface DeployFailureToast {
  text: string;
  /** The project list is stale (a vanished app cleared its link) and is reloaded. */
  reloadProjects: boolean;
}

export function deployFailureToast(error: CommandError, t: TFunction): DeployFailureToast {
  const message = errorMessage(error);
  const type = typeof error === "string" ? null : errorType(error);
  switch (type) {
    case "NotAuthenticated":
      return { text: t("deploy.error.sessionExpired"), reloadProjects: false };
    case "SlugTaken":
      return { text: message || t("deploy.error.slugTaken"), reloadProjects: false };
    case "AppNotFound":
      return { text: message || t("deploy.error.appNotFound"), reloadProjects: true };
    case "NetworkError":
      return { text: t("deploy.error.network", { message: message || t("deploy.error.connectionFailed") }), reloadProjects: false };
    case "ServerError":
      return { text: t("deploy.error.server", { message: message || t("deploy.error.unknown") }), reloadProjects: false };
    default:
      return { text: t("deploy.error.generic"), reloadProjects: false };
  }
}
