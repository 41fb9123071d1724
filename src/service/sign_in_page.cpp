#include "service/sign_in_page.hpp"

namespace talven::service {

namespace {

std::string html_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

// Shared look of both pages.
constexpr const char* kStyle = R"css(
  body { font-family: system-ui, sans-serif; background: #f4f4f5; color: #18181b; margin: 0;
         display: flex; min-height: 100vh; align-items: center; justify-content: center; }
  main { background: #fff; border-radius: 12px; box-shadow: 0 1px 3px rgba(0,0,0,.12); padding: 2rem;
         width: min(22rem, 90vw); }
  h1 { font-size: 1.25rem; margin: 0 0 .5rem; }
  p { color: #52525b; font-size: .9rem; margin: 0 0 1.25rem; }
  label { display: block; font-size: .85rem; margin-bottom: .75rem; }
  input { display: block; box-sizing: border-box; width: 100%; margin-top: .25rem; padding: .5rem;
          border: 1px solid #d4d4d8; border-radius: 6px; font: inherit; }
  button { width: 100%; padding: .6rem; border: 0; border-radius: 6px; background: #18181b; color: #fff;
           font: inherit; cursor: pointer; }
  code { display: block; box-sizing: border-box; width: 100%; padding: .6rem; margin-bottom: .75rem;
         border: 1px solid #d4d4d8; border-radius: 6px; background: #fafafa; font-size: .8rem;
         word-break: break-all; user-select: all; }
  a { color: #3730a3; }
)css";

}  // namespace

std::string sign_in_code_page_html(const std::string& deep_link, const std::string& code) {
  const std::string link = html_escape(deep_link);
  const std::string shown = html_escape(code);
  std::string page = R"html(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<meta http-equiv="refresh" content="0;url=)html" + link + R"html(">
<title>Your talven sign-in code</title>
<style>)html" + std::string(kStyle) + R"html(</style>
</head>
<body>
<main>
  <h1>You are signed in</h1>
  <p>talven should open by itself. If it does not, copy this code and paste it into talven's sign-in
  screen ("Paste code manually"). The code works once, for ten minutes.</p>
  <code id="code" data-code=")html" + shown + R"html(">)html" + shown + R"html(</code>
  <button type="button" id="copy">Copy code</button>
  <p id="copied" role="status" aria-live="polite" style="margin:.5rem 0 0"></p>
  <p style="margin:.75rem 0 0"><a href=")html" + link + R"html(">Open talven</a></p>
</main>
<script>
  document.getElementById("copy").addEventListener("click", async () => {
    const code = document.getElementById("code").dataset.code;
    const status = document.getElementById("copied");
    try {
      await navigator.clipboard.writeText(code);
      status.textContent = "Copied. Paste it into talven.";
    } catch (e) {
      const range = document.createRange();
      range.selectNodeContents(document.getElementById("code"));
      const sel = window.getSelection();
      sel.removeAllRanges();
      sel.addRange(range);
      status.textContent = "Selected. Copy it with Ctrl+C and paste it into talven.";
    }
  });
</script>
</body>
</html>
)html";
  return page;
}

const std::string& sign_in_page_html() {
  static const std::string page = std::string(R"html(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Sign in to talven</title>
<style>)html" + std::string(kStyle) + R"html(</style>
</head>
<body>
<main>
  <h1>Sign in to talven</h1>
  <p>This local account service keeps your session and cloud workspaces on this computer.</p>
  <form method="post" action="/auth/desktop-login">
    <label>Name <input name="name" value="Local user" autocomplete="name"></label>
    <label>Email <input name="email" type="email" value="you@localhost" autocomplete="email"></label>
    <button type="submit" id="continue">Continue</button>
  </form>
</main>
</body>
</html>
)html");
  return page;
}

}  // namespace talven::service
