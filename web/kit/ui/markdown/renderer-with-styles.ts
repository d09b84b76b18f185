// The renderer together with the styles its output needs, as one chunk.
import "katex/dist/katex.min.css";
import "./markdown.css";
export { renderMarkdown } from "./render";
