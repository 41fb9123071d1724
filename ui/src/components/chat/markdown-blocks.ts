// Splitting a growing markdown text into its top-level blocks, so that while a reply streams only the
// block that changed (in practice the last one) is parsed and rendered again.

const FENCE = /^ {0,3}(`{3,}|~{3,})/;
// Reference definitions and footnotes tie blocks together: such a text is rendered whole.
const DEFINITION = /^ {0,3}\[[^\]]+\]:/m;

/** The text's blocks, each a run of lines between blank lines outside fenced code. */
export function splitBlocks(text: string): string[] {
  if (DEFINITION.test(text)) return [text];
  const blocks: string[] = [];
  let current: string[] = [];
  let fence: string | null = null;
  for (const line of text.split("\n")) {
    if (fence === null) {
      const open = FENCE.exec(line);
      if (open) fence = open[1];
      else if (line.trim() === "") {
        if (current.length) blocks.push(current.join("\n"));
        current = [];
        continue;
      }
    } else {
      const close = FENCE.exec(line);
      if (close && close[1][0] === fence[0] && close[1].length >= fence.length && line.trim() === close[1]) fence = null;
    }
    current.push(line);
  }
  if (current.length) blocks.push(current.join("\n"));
  return blocks;
}
