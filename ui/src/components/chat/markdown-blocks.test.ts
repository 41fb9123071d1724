import { describe, expect, it } from "vitest";
import { splitBlocks, splitIncremental } from "./markdown-blocks";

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

  it("splitting a growing text piece by piece gives the same blocks as splitting it whole", () => {
    const text = "# Title\n\nSome *text*.\n\n```go\nfunc a() {}\n\nfunc b() {}\n```\n\n- one\n- two\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\nsee [x][1]\n\n[1]: https://x.y\n\nend";
    for (const step of [1, 3, 7]) {
      let split = splitIncremental("");
      for (let n = 0; n <= text.length; n += step) {
        split = splitIncremental(text.slice(0, n), split);
        expect(split.blocks).toEqual(splitBlocks(text.slice(0, n)));
      }
    }
  });
});
