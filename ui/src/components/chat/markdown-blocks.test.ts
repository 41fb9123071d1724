import { describe, expect, it } from "vitest";
import { splitBlocks } from "./markdown-blocks";

describe("markdown blocks", () => {
  it.each([
    { name: "paragraphs", text: "a\nb\n\nc", blocks: ["a\nb", "c"] },
    { name: "blank lines inside a fence stay in it", text: "x\n\n```go\nfunc a() {}\n\nfunc b() {}\n```\n\ny", blocks: ["x", "```go\nfunc a() {}\n\nfunc b() {}\n```", "y"] },
    { name: "an unclosed fence runs to the end", text: "```\ncode\n\nmore", blocks: ["```\ncode\n\nmore"] },
    { name: "a shorter fence does not close a longer one", text: "````\n```\n\n````\n\nz", blocks: ["````\n```\n\n````", "z"] },
    { name: "texts with reference definitions stay whole", text: "see [a][1]\n\n[1]: https://x.y", blocks: ["see [a][1]\n\n[1]: https://x.y"] },
  ])("$name", ({ text, blocks }) => {
    expect(splitBlocks(text)).toEqual(blocks);
  });
});
