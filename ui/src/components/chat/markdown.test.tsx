import { render, waitFor } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import "@/i18n";
import { CHUNK_BLOCKS, Markdown } from "./markdown";

const paragraphs = (n: number) => Array.from({ length: n }, (_, i) => `Paragraph ${i}.`);

// Blocks beyond a pass's parse budget are parsed in later frames; a slow machine may need many.
const parsedAll = (c: HTMLElement) =>
  waitFor(() => expect(c.querySelector('[data-slot="markdown-pending"]')).toBeNull(), { timeout: 20000 });

describe("markdown in boxes of blocks", () => {
  it("shows every block once and in order across box boundaries, also as the text grows", async () => {
    const first = paragraphs(CHUNK_BLOCKS * 2 + 1);
    const view = render(<Markdown text={first.join("\n\n")} />);
    await parsedAll(view.container);
    expect([...view.container.querySelectorAll("p")].map((p) => p.textContent)).toEqual(first);

    // A fence opened in the last block of a box spans what follows until it closes.
    const grown = [...first, "```go\nfunc a() {}\n\nfunc b() {}\n```", "after"];
    view.rerender(<Markdown text={grown.join("\n\n")} />);
    await parsedAll(view.container);
    expect([...view.container.querySelectorAll("p")].map((p) => p.textContent)).toEqual([...first, "after"]);
    expect(view.container.querySelectorAll("pre code")).toHaveLength(1);
    expect(view.container.querySelector("pre code")?.textContent).toBe("func a() {}\n\nfunc b() {}\n");
  });
});
