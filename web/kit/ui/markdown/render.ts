// The one road from Markdown text we did not write (release notes, the
// assistant's answers) to HTML on a page. Raw HTML in the text stays text;
// formulas are typeset by KaTeX and code blocks coloured by highlight.js;
// the result is sanitised against a fixed allow list, so nothing in it runs
// or fetches. Images show their alt text instead. Links open outside the app
// (the shell's opener takes links with target "_blank") and only for
// http, https, mailto and tel; any other link is left as its text.

import markdownItKatex from "@vscode/markdown-it-katex";
import DOMPurify from "dompurify";
import hljs from "highlight.js/lib/common";
import MarkdownIt from "markdown-it";

const LINK_PROTOCOLS: ReadonlySet<string> = new Set(["http:", "https:", "mailto:", "tel:"]);

export function isOpenableLink(href: string | null): boolean {
  if (!href) return false;
  try {
    return LINK_PROTOCOLS.has(new URL(href).protocol);
  } catch {
    return false;
  }
}

const HTML_TAGS = [
  "p", "br", "hr", "h1", "h2", "h3", "h4", "h5", "h6", "strong", "em", "s", "del", "code", "pre", "blockquote",
  "ul", "ol", "li", "a", "table", "thead", "tbody", "tr", "th", "td", "span", "div", "sup", "sub",
];
// What KaTeX writes: MathML for assistive technology, and SVG for stretchy
// symbols (roots, arrows, braces).
const MATH_TAGS = [
  "math", "semantics", "annotation", "mrow", "mi", "mn", "mo", "ms", "mtext", "mspace", "msup", "msub", "msubsup",
  "mfrac", "msqrt", "mroot", "mover", "munder", "munderover", "mtable", "mtr", "mtd", "mstyle", "mpadded", "mphantom",
  "menclose", "svg", "path", "line",
];
const ATTRIBUTES = [
  "href", "title", "class", "style", "aria-hidden", "colspan", "rowspan", "start", "align",
  "encoding", "mathvariant", "display", "xmlns", "stretchy", "fence", "separator", "lspace", "rspace", "accent",
  "width", "height", "viewBox", "preserveAspectRatio", "d", "x1", "x2", "y1", "y2", "stroke-width",
];
// A style may place, size and colour; anything that loads something is dropped.
const FETCHING_STYLE = /url\s*\(|image\s*\(|image-set|@import|expression\s*\(/i;

const markdown = new MarkdownIt({
  html: false,
  linkify: true,
  highlight(code, language) {
    if (!language || !hljs.getLanguage(language)) return "";
    try {
      return hljs.highlight(code, { language, ignoreIllegals: true }).value;
    } catch {
      return "";
    }
  },
});
// Every link is made an anchor here; the sanitiser below decides which stay.
markdown.validateLink = () => true;
markdown.renderer.rules.image = (tokens, idx, options, env, self) =>
  markdown.utils.escapeHtml(self.renderInlineAsText(tokens[idx].children ?? [], options, env));
// The plug-in is CommonJS with a default export; bundlers hand over either form.
const katexPlugin: typeof markdownItKatex = Reflect.get(markdownItKatex, "default") ?? markdownItKatex;
markdown.use(katexPlugin, { throwOnError: false, trust: false, maxSize: 20, maxExpand: 200 } as Parameters<typeof markdownItKatex>[1]);

const purifier = DOMPurify(window);
purifier.addHook("uponSanitizeAttribute", (_node, data) => {
  if (data.attrName === "style" && FETCHING_STYLE.test(data.attrValue)) data.keepAttr = false;
});
purifier.addHook("afterSanitizeAttributes", (node) => {
  if (node.nodeName !== "A") return;
  if (isOpenableLink(node.getAttribute("href"))) {
    node.setAttribute("target", "_blank");
    node.setAttribute("rel", "noopener noreferrer");
  } else {
    node.removeAttribute("href");
  }
});

/** Markdown text as sanitised HTML, safe to put into the page. */
export function renderMarkdown(source: string): string {
  const fragment = purifier.sanitize(markdown.render(source), {
    ALLOWED_TAGS: [...HTML_TAGS, ...MATH_TAGS],
    ALLOWED_ATTR: [...ATTRIBUTES, "target", "rel"],
    ALLOWED_URI_REGEXP: /^(?:https?|mailto|tel):/i,
    RETURN_DOM_FRAGMENT: true,
  });
  // A link that may not be opened becomes its text.
  for (const anchor of Array.from(fragment.querySelectorAll("a:not([href])"))) anchor.replaceWith(...Array.from(anchor.childNodes));
  const holder = document.createElement("div");
  holder.append(fragment);
  return holder.innerHTML;
}
