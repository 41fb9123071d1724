import { QueryClientProvider } from "@tanstack/react-query";
import { createRoot } from "react-dom/client";
import { App } from "./App";
import { applyTheme, readStoredTheme } from "./components/theme-provider";
import "./i18n";
import "./i18n/language";
import { getTransport } from "./lib/ipc";
import { createQueryClient } from "./lib/query-client";
import "./index.css";

// Take the token out of the address bar and open the socket before anything renders, and paint in
// the last chosen theme from the first frame.
getTransport();
applyTheme(readStoredTheme());

const queryClient = createQueryClient();
createRoot(document.getElementById("root")!).render(
  <QueryClientProvider client={queryClient}>
    <App />
  </QueryClientProvider>,
);
