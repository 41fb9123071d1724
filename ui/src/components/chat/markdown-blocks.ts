// Splitting a growing markdown text into its top-level blocks, so that while a reply streams only the
// block that changed (in practice the last one) is parsed and rendered again.

const FENCE = /^ {0,3}(`{3,}|~{3,})/;
// Reference definitions and footnotes tie blocks together: such a text is rendered whole.
const DEFINITION = /^ {0,3}\[[^\]]+\]:/m;

export interface Split {
  text: string;
  blocks: string[];
  /** where each block starts in the text */
  starts: number[];
  whole: boolean;
}

/**
 * A copy of a block's text that does not keep the whole text alive. A slice of a string shares its
 * parent's memory; each frame of a streaming reply brings a new copy of the whole reply, and blocks kept
 * across frames (and the parse cache keyed by them) would each hold on to a different one.
 */
function own(slice: string): string {
  return (" " + slice).slice(1);
}

function scan(text: string, from: number, blocks: string[], starts: number[]) {
  let fence: string | null = null;
  let blockStart = -1;
  let blockEnd = -1;
  let pos = from;
  while (pos <= text.length) {
    let end = text.indexOf("\n", pos);
    if (end === -1) end = text.length;
    const line = text.slice(pos, end);
    let blank = false;
    if (fence === null) {
      const open = FENCE.exec(line);
      if (open) fence = open[1];
      else blank = line.trim() === "";
    } else {
      const close = FENCE.exec(line);
      if (close && close[1][0] === fence[0] && close[1].length >= fence.length && line.trim() === close[1]) fence = null;
    }
    if (blank) {
      if (blockStart !== -1) {
        blocks.push(own(text.slice(blockStart, blockEnd)));
        starts.push(blockStart);
      }
      blockStart = -1;
    } else {
      if (blockStart === -1) blockStart = pos;
      blockEnd = end;
    }
    pos = end + 1;
  }
  if (blockStart !== -1) {
    blocks.push(own(text.slice(blockStart, blockEnd)));
    starts.push(blockStart);
  }
}

/**
 * The blocks of `text`, each a run of lines between blank lines outside fenced code. With the split of
 * an earlier state of the same text (the text only grew), only its last block and what follows are
 * scanned again: the boundaries before it cannot change.
 */
export function splitIncremental(text: string, previous?: Split): Split {
  if (previous && !previous.whole && previous.blocks.length > 0 && text.startsWith(previous.text)) {
    const from = previous.starts[previous.starts.length - 1];
    if (!DEFINITION.test(text.slice(from))) {
      const blocks = previous.blocks.slice(0, -1);
      const starts = previous.starts.slice(0, -1);
      scan(text, from, blocks, starts);
      return { text, blocks, starts, whole: false };
    }
  }
  if (DEFINITION.test(text)) return { text, blocks: [text], starts: [0], whole: true };
  const blocks: string[] = [];
  const starts: number[] = [];
  scan(text, 0, blocks, starts);
  return { text, blocks, starts, whole: false };
}

export function splitBlocks(text: string): string[] {
  return splitIncremental(text).blocks;
}
