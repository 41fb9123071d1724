#include "service/sign_in_page.hpp"

namespace talven::service {

const std::string& sign_in_page_html() {
  static const std::string page = R"html(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Sign in to talven</title>
<style>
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
</style>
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
)html";
  return page;
}

}  // namespace talven::service
