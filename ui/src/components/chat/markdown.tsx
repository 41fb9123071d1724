// Agent text as markdown: GitHub Flavored Markdown, highlighting of fenced blocks that name a language
// (highlight.js's common set, no guessing), raw HTML shown as text, and only addresses of safe schemes.
import { memo, useEffect, useReducer, useRef, type ComponentPropsWithoutRef, type MouseEvent, type ReactElement } from "react";
import ReactMarkdown, { defaultUrlTransform, type Components } from "react-markdown";
import rehypeHighlight from "rehype-highlight";
import remarkGfm from "remark-gfm";
import { openerApi } from "@/lib/ipc/plugins";
import { CodeBlock } from "./code-block";
import { splitIncremental, type Split } from "./markdown-blocks";
import { createParseBudget } from "./parse-budget";
import "./chat.css";
import { nextFrame } from "@/lib/next-frame";

/** Addresses of the allowed schemes and relative ones stay; any other is removed from the element. */
export function safeUrl(url: string): string | undefined {
  return defaultUrlTransform(url) || undefined;
}

const ABSOLUTE = /^[a-z][a-z0-9+.-]*:/i;

/** Links open in the default browser, never inside the application's own page. */
function Link({ href, children, node: _node, ...rest }: ComponentPropsWithoutRef<"a"> & { node?: unknown }) {
  if (!href) return <span>{children}</span>;
  const open = (e: MouseEvent<HTMLAnchorElement>) => {
    e.preventDefault();
    if (ABSOLUTE.test(href)) void openerApi.openUrl(href);
  };
  return (
    <a {...rest} href={href} target="_blank" rel="noopener noreferrer" onClick={open}>
      {children}
    </a>
  );
}

const components: Components = { pre: CodeBlock, a: Link };
const remarkPlugins = [remarkGfm];
// One highlighter for every block: the plugin builds its language set each time it is attached, which
// costs far more than highlighting a block.
const highlight = rehypeHighlight({ detect: false });
const rehypePlugins = [() => highlight];

// Parsed blocks by source text, the most recently used last. When a streamed reply is committed, its
// message is a new row: the blocks it shows were just parsed for the streaming row and come from here.
const parsed = new Map<string, ReactElement>();
const PARSED_LIMIT = 600;

// The first parse builds the parser's tables and compiles the highlighter's grammars, costing many times
// what a later block does. Done once while the page is idle after this module loads, it is not paid by
// the first frame of a streaming reply.
const WARM_UP = "# a\n\n**b** `c` [d](https://e.test)\n\n- f\n\n| g | h |\n|---|---|\n| i | j |\n\n```go\nfunc k() {}\n```\n";
const whenIdle: (f: () => void) => void =
  typeof requestIdleCallback === "function" ? (f) => requestIdleCallback(f, { timeout: 2000 }) : (f) => setTimeout(f, 0);
whenIdle(() => {
  ReactMarkdown({ children: WARM_UP, remarkPlugins, rehypePlugins, components, urlTransform: safeUrl });
});

const budget = createParseBudget(() => performance.now(), queueMicrotask);

/**
 * The element tree of a block, or null when this pass has spent its parse budget. The last block of a
 * text is not kept: while a reply streams it changes every frame, and keeping each of its versions would
 * push the finished blocks out of the cache and leave the collector hundreds of trees that are never shown
 * again.
 */
function parseBlock(source: string, keep: boolean): ReactElement | null {
  const hit = parsed.get(source);
  if (hit) {
    parsed.delete(source);
    parsed.set(source, hit);
    return hit;
  }
  if (!budget.allow()) return null;
  // The renderer is a plain function of its options (no hooks), so its element tree can be kept.
  const tree = ReactMarkdown({ children: source, remarkPlugins, rehypePlugins, components, urlTransform: safeUrl }) as ReactElement;
  if (keep) {
    parsed.set(source, tree);
    if (parsed.size > PARSED_LIMIT) parsed.delete(parsed.keys().next().value!);
  }
  return tree;
}

/** A block, shown as its plain source until a pass with budget left has parsed it. */
const MarkdownBlock = memo(function MarkdownBlock({ source, last }: { source: string; last: boolean }) {
  const [, retry] = useReducer((n: number) => n + 1, 0);
  const tree = parseBlock(source, !last);
  useEffect(() => (tree ? undefined : nextFrame(retry)));
  return tree ?? <p className="whitespace-pre-wrap" data-slot="markdown-pending">{source}</p>;
});

/** How many blocks share one box; the boxes before the growing one never change while a reply streams. */
export const CHUNK_BLOCKS = 24;

// Blocks go in boxes of a fixed number that the browser lays out and paints only near the visible part
// of the list (content-visibility). A frame of a long streaming reply then reconciles one box of blocks
// and lays out what is on screen, instead of the whole reply.
interface ChunkProps {
  blocks: readonly string[];
  /** whether the text's last block is this chunk's last */
  holdsLast: boolean;
}

const Chunk = memo(function Chunk({ blocks, holdsLast }: ChunkProps) {
  return (
    <div className="chat-md-chunk">
      {blocks.map((source, i) => (
        <MarkdownBlock key={i} source={source} last={holdsLast && i === blocks.length - 1} />
      ))}
    </div>
  );
}, sameBlocks);

function sameBlocks(a: ChunkProps, b: ChunkProps): boolean {
  return a.holdsLast === b.holdsLast && a.blocks.length === b.blocks.length && a.blocks.every((s, i) => s === b.blocks[i]);
}

/** A markdown text; of a growing text only the blocks whose source changed are parsed again. */
export function Markdown({ text }: { text: string }) {
  const split = useRef<Split | undefined>(undefined);
  if (split.current?.text !== text) split.current = splitIncremental(text, split.current);
  const blocks = split.current.blocks;
  const chunks: ReactElement[] = [];
  for (let start = 0; start < blocks.length; start += CHUNK_BLOCKS) {
    chunks.push(<Chunk key={start} blocks={blocks.slice(start, start + CHUNK_BLOCKS)} holdsLast={start + CHUNK_BLOCKS >= blocks.length} />);
  }
  return (
    <div className="chat-markdown" data-slot="markdown">
      {chunks}
    </div>
  );
}
