// Getting a one-time sign-in code from the local account service the way the browser would: the
// sign-in page's button posts to /auth/desktop-login, which redirects to talven://auth?code=...
export async function obtainSignInCode(serviceUrl) {
  const res = await fetch(`${serviceUrl}/auth/desktop-login`, {
    method: "POST",
    redirect: "manual",
    headers: { "Content-Type": "application/x-www-form-urlencoded" },
    body: "",
  });
  const location = res.headers.get("location");
  if (res.status !== 302 || !location) {
    throw new Error(`the sign-in page answered ${res.status} without a deep link`);
  }
  const code = new URL(location).searchParams.get("code");
  if (!code) throw new Error(`the deep link ${location} carries no code`);
  return code;
}
