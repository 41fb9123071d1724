/// <reference types="vitest/config" />
import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";
import { fileURLToPath } from "node:url";

// The backend serves ui/dist from its own origin root and packs every file of it into the executable, so
// asset paths stay relative. The first screen is one script plus one style sheet; the views it does not
// show (terminal, chat with markdown and highlighting, deploy controls) are chunks of their own, loaded
// with import() when first shown.
export default defineConfig({
  base: "./",
  plugins: [react(), tailwindcss()],
  resolve: { alias: { "@": fileURLToPath(new URL("./src", import.meta.url)) } },
  server: { port: 1420, strictPort: true },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    cssCodeSplit: false,
    assetsInlineLimit: 0,
    chunkSizeWarningLimit: 4096,
  },
  test: {
    environment: "jsdom",
    setupFiles: ["./src/test/setup.ts"],
    include: ["src/**/*.test.{ts,tsx}"],
    restoreMocks: true,
    // Rendering the whole app takes seconds on a machine shared by several builds.
    testTimeout: 20000,
    clearMocks: true,
  },
});
