// Steps several specs share.
import { obtainSignInCode } from "./service.mjs";

/** Opens the page the backend printed and signs in by pasting a code from the account service. */
export async function signInByPasting(page, app, serviceUrl, { beforeConnect } = {}) {
  await page.goto(app.url);
  await page.getByText("Welcome to talven").waitFor();
  // The field may already be open (a refused code keeps it open).
  const field = page.getByLabel("Sign-in code or talven:// link");
  if (!(await field.isVisible())) await page.getByText("Paste code manually").click();
  const code = await obtainSignInCode(serviceUrl);
  await page.getByLabel("Sign-in code or talven:// link").fill(code);
  if (beforeConnect) await beforeConnect();
  await page.getByRole("button", { name: "Connect" }).click();
}

export const htmlAttr = (page, name) => page.evaluate((n) => document.documentElement.getAttribute(n), name);
export const htmlHasClass = (page, c) => page.evaluate((cls) => document.documentElement.classList.contains(cls), c);
