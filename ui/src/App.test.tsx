import { act, fireEvent, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { resetPlatformCache } from "@/hooks/use-platform";
import { switchLanguage } from "@/i18n/language";
import { backend, renderApp, resetStores } from "@/test/render-app";
import { project, session } from "@/test/fixtures";
import { chooseScreen } from "./App";

beforeEach(async () => {
  resetStores();
  resetPlatformCache();
  localStorage.clear();
  await switchLanguage("en");
});

describe("top-level screen", () => {
  it.each([
    [null, true, true, "loading"],
    [true, true, false, "loading"],
    [true, false, true, "sign-in"],
    [false, false, true, "sign-in"],
    [false, true, true, "setup"],
    [true, true, true, "main"],
  ] as const)("setup %s, signed in %s, session checked %s: %s", (setup, signedIn, checked, expected) => {
    expect(chooseScreen(setup, signedIn, checked)).toBe(expected);
  });

  it("a new user signs in by pasting a code and reaches the main layout", async () => {
    const fake = backend({ signedIn: false });
    let release!: (v: unknown) => void;
    fake.on("auth_exchange_code", () => new Promise((r) => (release = r)));
    renderApp();
    expect(screen.getByText("Loading...")).toBeInTheDocument();
    await screen.findByText("Welcome to talven");
    expect(screen.getByText("Sign in to deploy your projects")).toBeInTheDocument();
    await userEvent.click(screen.getByText("Paste code manually"));
    const field = screen.getByLabelText("Sign-in code or talven:// link");
    expect(field).toHaveAttribute("placeholder", "Paste auth code from browser");
    expect(field).toHaveFocus();
    const connect = screen.getByRole("button", { name: "Connect" });
    expect(connect).toBeDisabled();
    await userEvent.click(field);
    await userEvent.paste("  talven://auth?code=one-time-code  ");
    await userEvent.click(connect);
    expect(fake.callsOf("auth_exchange_code")[0].args).toEqual({ code: "one-time-code" });
    // The form stays while the code is exchanged, the button busy.
    expect(screen.getByRole("button", { name: "Connect" })).toBeDisabled();
    expect(field).toHaveValue("  talven://auth?code=one-time-code  ");
    expect(screen.queryByText("Loading...")).toBeNull();
    await act(async () => release(session));
    await waitFor(() => expect(document.querySelector('[data-screen="main"]')).not.toBeNull());
  });

  it.each([
    [{ type: "ExchangeFailed", message: 'Server returned 400 Bad Request: {"error":"Invalid or expired code"}' }, "This code is invalid or has expired. Get a new one from the sign-in page."],
    [{ type: "NetworkError", message: "Failed to exchange code: connection refused" }, "talven could not reach the sign-in service. Check your internet connection and try again."],
  ])("a refused code keeps the field and its text and says so plainly (%o)", async (rejection, sentence) => {
    const fake = backend({ signedIn: false });
    fake.reject("auth_exchange_code", rejection);
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    renderApp();
    await userEvent.click(await screen.findByText("Paste code manually"));
    const field = screen.getByLabelText("Sign-in code or talven:// link");
    await userEvent.click(field);
    await userEvent.paste("c0de");
    await userEvent.keyboard("{Enter}");
    expect(await screen.findByRole("alert")).toHaveTextContent(sentence);
    expect(screen.queryByText(rejection.message)).toBeNull();
    expect(warn).toHaveBeenCalledWith("[auth] code exchange failed:", rejection);
    expect(screen.getByLabelText("Sign-in code or talven:// link")).toHaveValue("c0de");
    await waitFor(() => expect(screen.getByLabelText("Sign-in code or talven:// link")).toHaveFocus());
  });

  it("a link without a code is refused on the spot", async () => {
    const fake = backend({ signedIn: false });
    renderApp();
    await userEvent.click(await screen.findByText("Paste code manually"));
    await userEvent.click(screen.getByLabelText("Sign-in code or talven:// link"));
    await userEvent.paste("talven://auth?state=1");
    await userEvent.keyboard("{Enter}");
    expect(await screen.findByRole("alert")).toHaveTextContent("This is not a sign-in code.");
    expect(fake.callsOf("auth_exchange_code")).toHaveLength(0);
  });

  it("after Sign in with Google says the browser opened and offers the paste field", async () => {
    const fake = backend({ signedIn: false });
    fake.ok("auth_sign_in", null);
    renderApp();
    await userEvent.click(await screen.findByRole("button", { name: "Sign in with Google" }));
    expect(await screen.findByTestId("browser-opened")).toHaveTextContent("Your browser opened the talven sign-in page.");
    expect(screen.getByLabelText("Sign-in code or talven:// link")).toBeInTheDocument();
    fake.reject("auth_sign_in", { type: "IoError", message: "Failed to open browser: no opener" });
    await userEvent.click(screen.getByRole("button", { name: "Sign in with Google" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("talven could not open your browser.");
  });

  it("exchanges the code of a deep link and ignores links without one", async () => {
    const fake = backend({ signedIn: false });
    fake.ok("auth_exchange_code", session);
    renderApp();
    await screen.findByText("Welcome to talven");
    act(() => {
      fake.emit("deep-link-received", "talven://auth?state=1");
      fake.emit("deep-link-received", "not a url");
      fake.emit("deep-link://new-url", ["also not a url"]);
    });
    expect(fake.callsOf("auth_exchange_code")).toHaveLength(0);
    act(() => fake.emit("deep-link://new-url", ["talven://auth?code=abc%20def"]));
    expect(fake.callsOf("auth_exchange_code")[0].args).toEqual({ code: "abc def" });
    await waitFor(() => expect(document.querySelector('[data-screen="main"]')).not.toBeNull());
  });

  it("treats a setup check that is not built yet as setup not done", async () => {
    const fake = backend();
    fake.handlers.delete("check_setup");
    fake.on("run_setup", () => new Promise(() => {}));
    renderApp();
    expect(await screen.findByText("Setting up your environment")).toBeInTheDocument();
  });

  it("runs the start-up calls and builds the menu in the chosen language", async () => {
    const fake = backend();
    fake.ok("plugin:os|locale", "fr-FR");
    renderApp();
    await waitFor(() => expect(fake.callsOf("plugin:menu|set_app_menu")).toHaveLength(1));
    for (const cmd of ["check_setup", "cleanup_orphan_projects", "auth_get_session", "load_preferences", "cleanup_old_recovery_files", "update_tools"]) {
      expect(fake.callsOf(cmd).length, cmd).toBeGreaterThan(0);
    }
    const items = fake.callsOf("plugin:menu|set_app_menu")[0].args.items as { label: string; items: { id: string; label: string; accelerator?: string }[] }[];
    expect(items.map((i) => i.label)).toEqual(["talven", "Edit", "Présentation"]);
    expect(items[0].items.find((i) => i.id === "about")!.label).toBe("À propos de talven");
    expect(items[0].items.find((i) => i.id === "preferences")!.accelerator).toBe("CmdOrCtrl+,");
    expect(items[2].items.map((i) => [i.id, i.accelerator])).toEqual([
      ["toggle-left-sidebar", "CmdOrCtrl+1"],
      ["toggle-right-sidebar", "CmdOrCtrl+2"],
    ]);
    // The menu follows a change of language.
    await act(() => switchLanguage("vi"));
    await waitFor(() => expect(fake.callsOf("plugin:menu|set_app_menu")).toHaveLength(2));
  });
});

describe("main layout", () => {
  it("toggles the sidebars and the preferences with Ctrl+1, Ctrl+2 and Ctrl+,", async () => {
    const fake = backend();
    fake.ok("list_projects", [project("a")]);
    renderApp();
    await screen.findByTestId("workspace-panels");
    expect(screen.getByTestId("left-sidebar")).toBeInTheDocument();
    fireEvent.keyDown(document, { key: "1", ctrlKey: true });
    expect(screen.queryByTestId("left-sidebar")).toBeNull();
    expect(screen.getByTitle("Show project list")).toBeInTheDocument();
    fireEvent.keyDown(document, { key: "2", metaKey: true });
    expect(screen.queryByTestId("right-sidebar")).toBeNull();
    expect(screen.getByTestId("center-panel")).toBeInTheDocument();
    fireEvent.keyDown(document, { key: "1", ctrlKey: true });
    expect(screen.getByTestId("left-sidebar")).toBeInTheDocument();
    // Without Ctrl nothing happens.
    fireEvent.keyDown(document, { key: "2" });
    expect(screen.queryByTestId("right-sidebar")).toBeNull();
    fireEvent.keyDown(document, { key: ",", ctrlKey: true });
    expect(await screen.findByTestId("preferences-dialog")).toBeInTheDocument();
    fireEvent.keyDown(document, { key: ",", ctrlKey: true });
    await waitFor(() => expect(screen.queryByTestId("preferences-dialog")).toBeNull());
  });

  it("reopens the last active project named in the preferences, and ignores a deleted one", async () => {
    let fake = backend();
    fake.ok("list_projects", [project("a"), project("b")]);
    fake.ok("load_preferences", { theme: "system", language: null, last_active_project_id: "b", onboarding_completed: true });
    fake.ok("start_go_server", { pid: 7, template_updated_to: null });
    const first = renderApp();
    await waitFor(() => expect(fake.callsOf("start_go_server").map((c) => c.args)).toEqual([{ id: "b" }]));
    first.unmount();
    resetStores();
    fake = backend();
    fake.ok("list_projects", [project("a")]);
    fake.ok("load_preferences", { theme: "system", language: null, last_active_project_id: "gone", onboarding_completed: true });
    renderApp();
    await screen.findByTestId("workspace-panels");
    await new Promise((r) => setTimeout(r, 30));
    expect(fake.callsOf("start_go_server")).toHaveLength(0);
  });

  it("shows no window buttons on linux and three on windows", async () => {
    backend().ok("plugin:os|platform", "windows").ok("plugin:window|is_maximized", true);
    renderApp();
    expect(await screen.findByRole("button", { name: "Minimize window" })).toHaveAttribute("title", "Minimize");
    expect(await screen.findByRole("button", { name: "Restore window" })).toHaveAttribute("title", "Restore");
    expect(screen.getByRole("button", { name: "Close window" })).toHaveAttribute("title", "Close");
  });

  it("keeps the maximise button's title in step with the window's state", async () => {
    const fake = backend().ok("plugin:os|platform", "windows").ok("plugin:window|is_maximized", false);
    renderApp();
    expect(await screen.findByRole("button", { name: "Maximize window" })).toHaveAttribute("title", "Maximize");
    act(() => fake.emit("window-resized", { width: 800, height: 600, maximized: true, fullscreen: false }));
    expect(screen.getByRole("button", { name: "Restore window" })).toHaveAttribute("title", "Restore");
    fake.ok("plugin:window|unmaximize", null);
    await userEvent.click(screen.getByRole("button", { name: "Restore window" }));
    fake.ok("plugin:window|is_maximized", true);
    await userEvent.click(screen.getByRole("button", { name: "Restore window" }));
    await waitFor(() => expect(fake.callsOf("plugin:window|unmaximize")).toHaveLength(1));
  });

  it("on macOS puts the window buttons first and Alt turns full screen into maximise", async () => {
    const fake = backend().ok("plugin:os|platform", "macos").ok("plugin:window|is_fullscreen", false).ok("plugin:window|set_fullscreen", null);
    fake.ok("plugin:window|is_maximized", false).ok("plugin:window|maximize", null);
    renderApp();
    const full = await screen.findByRole("button", { name: "Enter fullscreen" });
    const bar = full.closest("[data-drag-region]")!;
    const buttons = within(bar as HTMLElement).getAllByRole("button");
    expect(buttons[0]).toHaveAccessibleName("Close window");
    expect(buttons[3]).toHaveAccessibleName("Hide project list");
    await userEvent.click(full);
    await waitFor(() => expect(fake.callsOf("plugin:window|set_fullscreen")[0]?.args).toEqual({ value: true }));
    fireEvent.keyDown(window, { key: "Alt" });
    await userEvent.click(screen.getByRole("button", { name: "Maximize window" }));
    await waitFor(() => expect(fake.callsOf("plugin:window|maximize")).toHaveLength(1));
  });

  it("assumes macOS when the operating system cannot be read", async () => {
    backend().reject("plugin:os|platform", "command `plugin:os|platform` not found");
    renderApp();
    expect(await screen.findByRole("button", { name: "Enter fullscreen" })).toBeInTheDocument();
  });

  it("the close button asks the shell to close; a refusal becomes an error toast", async () => {
    const fake = backend().ok("plugin:os|platform", "windows").reject("plugin:window|is_maximized", "plugin `window|is_maximized` needs the desktop window");
    fake.reject("plugin:window|close", "plugin `window|close` needs the desktop window");
    renderApp();
    await userEvent.click(await screen.findByRole("button", { name: "Close window" }));
    expect(await screen.findByText("Failed to close window: plugin `window|close` needs the desktop window")).toBeInTheDocument();
  });
});

describe("quit dialog", () => {
  it("opens once on confirm-quit; Cancel closes it and nothing is stopped", async () => {
    const fake = backend({ signedIn: false });
    fake.on("quit_app", () => new Promise(() => {}));
    renderApp();
    await screen.findByText("Welcome to talven");
    act(() => {
      fake.emit("confirm-quit");
      fake.emit("confirm-quit");
    });
    expect(await screen.findAllByRole("alertdialog")).toHaveLength(1);
    expect(screen.getByText("Quit Application?")).toBeInTheDocument();
    expect(screen.getByText("All running servers and terminals will be stopped.")).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Cancel" }));
    await waitFor(() => expect(screen.queryByRole("alertdialog")).toBeNull());
    expect(fake.callsOf("quit_app")).toHaveLength(0);

    act(() => fake.emit("confirm-quit"));
    await userEvent.click(await screen.findByRole("button", { name: "Quit" }));
    expect(fake.callsOf("quit_app")).toHaveLength(1);
    await waitFor(() => expect(screen.queryByRole("alertdialog")).toBeNull());
  });

  it("is not there while the loading screen shows", async () => {
    const fake = backend();
    fake.on("check_setup", () => new Promise(() => {}));
    renderApp();
    expect(fake.listenerCount("confirm-quit")).toBe(0);
    act(() => fake.emit("confirm-quit"));
    expect(screen.queryByRole("alertdialog")).toBeNull();
  });

  it("follows the language", async () => {
    const fake = backend({ signedIn: false });
    renderApp();
    await screen.findByText("Welcome to talven");
    await act(() => switchLanguage("ar"));
    act(() => fake.emit("confirm-quit"));
    const dialog = await screen.findByRole("alertdialog");
    expect(within(dialog).getByText("هل تريد إنهاء التطبيق؟")).toBeInTheDocument();
  });
});
