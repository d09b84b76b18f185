import { describe, expect, it } from "vitest";
import { renderMarkdown } from "../../kit/ui/markdown/render";

function rendered(source: string): HTMLElement {
  const holder = document.createElement("div");
  holder.innerHTML = renderMarkdown(source);
  return holder;
}

/** Elements that could run code or load anything. */
const ACTIVE = "script, img, iframe, object, embed, video, audio, source, link, style, form, input, [onerror], [onload], [onclick], [src], [srcset]";

describe("safe Markdown", () => {
  it.each([
    ["<img src=x onerror=alert(1)>", "<img src=x onerror=alert(1)>"],
    ["<script>alert(1)</script>", "<script>alert(1)</script>"],
    ["[a](javascript:alert(1))", "a"],
    ["[a](JaVaScRiPt:alert(1))", "a"],
    ["[a](data:text/html;base64,PHNjcmlwdD4=)", "a"],
    ["[a](/plans/local)", "a"],
    ["![p](https://x.org/p.png)", "p"],
    ['<a href="javascript:alert(1)">x</a>', '<a href="javascript:alert(1)">x</a>'],
    ["$\\href{javascript:alert(1)}{x}$", null],
    ["$\\includegraphics{https://x.org/p.png}$", null],
  ])("%j runs and fetches nothing and reads %j", (source, text) => {
    const html = rendered(source);
    expect(html.querySelectorAll(ACTIVE)).toHaveLength(0);
    expect(html.querySelectorAll("a")).toHaveLength(0);
    if (text !== null) expect(html.textContent!.trim()).toBe(text);
  });

  it.each([
    ["[a](https://x.org)", "https://x.org/"],
    ["[mail](mailto:help@quorvane.app)", "mailto:help@quorvane.app"],
    ["[call](tel:+441234)", "tel:+441234"],
    ["see https://x.org/notes", "https://x.org/notes"],
  ])("%j becomes a link the shell's opener takes", (source, href) => {
    const links = rendered(source).querySelectorAll("a");
    expect(links).toHaveLength(1);
    expect(new URL(links[0]!.getAttribute("href")!).href).toBe(href);
    expect(links[0]!.getAttribute("target")).toBe("_blank");
    expect(links[0]!.getAttribute("rel")).toBe("noopener noreferrer");
  });

  it("typesets formulas with KaTeX, inline and as a block", () => {
    const inline = rendered("Energy: $E=mc^2$");
    expect(inline.querySelector(".katex")).not.toBeNull();
    expect(inline.querySelector("math annotation")?.textContent).toBe("E=mc^2");
    const block = rendered("$$\n\\sqrt{P_{amb}}\n$$");
    expect(block.querySelector(".katex-display")).not.toBeNull();
  });

  it("colours code blocks and keeps the text of everything else", () => {
    const html = rendered("## What is new\n\n- **Faster** plans\n\n```js\nconst depth = 30;\n```\n\n| a | b |\n|---|---|\n| 1 | 2 |");
    expect(html.querySelector("h2")?.textContent).toBe("What is new");
    expect(html.querySelector("li strong")?.textContent).toBe("Faster");
    expect(html.querySelector("pre code .hljs-keyword")?.textContent).toBe("const");
    expect(html.querySelector("pre code")?.textContent).toBe("const depth = 30;\n");
    expect(html.querySelectorAll("td")).toHaveLength(2);
  });
});
