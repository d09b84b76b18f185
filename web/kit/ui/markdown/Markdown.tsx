import { useEffect, useState } from "react";

// The renderer (markdown-it, KaTeX, highlight.js, DOMPurify and KaTeX's
// style sheet) is loaded with the first Markdown on screen, not at start-up.
const loadRenderer = () => import("./renderer-with-styles");

/** Markdown text shown through the safe renderer (render.ts); nothing until it has loaded. */
export function Markdown({ source, className }: { source: string; className?: string }) {
  const [html, setHtml] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    void loadRenderer()
      .then((renderer) => live && setHtml(renderer.renderMarkdown(source)))
      .catch((err: unknown) => console.error("[markdown] the renderer could not load", err));
    return () => {
      live = false;
    };
  }, [source]);
  if (html === null) return null;
  return <div className={`markdown ${className ?? ""}`.trim()} dangerouslySetInnerHTML={{ __html: html }} />;
}
