// The agents' marks, drawn here in the current text colour: a sunburst for Claude, a knot of six
// petals for ChatGPT and a four-pointed sparkle for Gemini.
import type { AgentTemplate } from "@/lib/types";

interface IconProps {
  className?: string;
}

function ClaudeMark({ className }: IconProps) {
  const rays = Array.from({ length: 12 }, (_, i) => i * 30);
  return (
    <svg viewBox="0 0 24 24" className={className} aria-hidden="true" fill="none" stroke="currentColor" strokeWidth="2.2" strokeLinecap="round">
      {rays.map((deg) => (
        <line key={deg} x1="12" y1="12" x2="12" y2={deg % 60 === 0 ? 2 : 4.5} transform={`rotate(${deg} 12 12)`} />
      ))}
    </svg>
  );
}

function ChatGptMark({ className }: IconProps) {
  const petals = Array.from({ length: 6 }, (_, i) => i * 60);
  return (
    <svg viewBox="0 0 24 24" className={className} aria-hidden="true" fill="none" stroke="currentColor" strokeWidth="1.6">
      {petals.map((deg) => (
        <rect key={deg} x="9" y="2.5" width="6" height="11" rx="3" transform={`rotate(${deg} 12 12)`} />
      ))}
    </svg>
  );
}

function GeminiMark({ className }: IconProps) {
  return (
    <svg viewBox="0 0 24 24" className={className} aria-hidden="true" fill="currentColor">
      <path d="M12 1.5c.6 5.6 4.9 9.9 10.5 10.5-5.6.6-9.9 4.9-10.5 10.5C11.4 16.9 7.1 12.6 1.5 12 7.1 11.4 11.4 7.1 12 1.5Z" />
    </svg>
  );
}

export function AgentIcon({ agent, className = "h-4 w-4" }: { agent: AgentTemplate; className?: string }) {
  switch (agent) {
    case "claude":
      return <ClaudeMark className={className} />;
    case "codex":
      return <ChatGptMark className={className} />;
    case "gemini":
      return <GeminiMark className={className} />;
  }
}
