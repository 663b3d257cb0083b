// The text forms of the comment exchange: chat messages to plain text, posts
// to HTML, the normal form, and the file-name lines of own posts.

import { describe, expect, it } from "vitest";
import { commentToHtml, escapeHtml, messageToText, normaliseText, stripAttachmentLines } from "./commentSync";

describe("messageToText", () => {
  it.each([
    ["a paragraph and a list", "<p>Hej</p><ul><li>ett</li><li>två</li></ul>", "Hej\n• ett\n• två"],
    ["line-break tags of every form", "a<br>b<BR/>c<br />d", "a\nb\nc\nd"],
    ["headings, rows and divs end lines", "<h2>Rubrik</h2><div>rad</div><table><tr><td>x</td></tr></table>", "Rubrik\nrad\nx"],
    ["script and style vanish with their contents", "före<script>alert(1)</script><style>p{}</style>efter", "föreefter"],
    ["other tags vanish, their text stays", '<a href="https://x.example">länk</a> <b>fet</b>', "länk fet"],
    ["named entities", "&lt;b&gt; &amp; &QUOT;x&quot; &apos;y&apos;&nbsp;z &hellip;", "<b> & \"x\" 'y' z &hellip;"],
    ["an entity is decoded once", "&amp;lt;", "&lt;"],
    ["decimal and hexadecimal references", "&#229;&#x00E4;&#X1F600;", "åä😀"],
    ["a reference beyond Unicode", "a&#x110000;b", "a\uFFFDb"],
    ["a surrogate reference", "a&#xD800;b&#57343;c", "a\uFFFDb\uFFFDc"],
    ["a NUL reference", "a&#0;b&#x0000;c", "a\uFFFDb\uFFFDc"],
    ["a reference of very many digits", "a&#99999999999999999999999;b", "a\uFFFDb"],
    ["blank lines squeezed, line ends and both ends trimmed", "<div> </div>x  <br><br><br><br>y\t", "x\n\ny"],
  ])("HTML: %s", (_, content, text) => {
    expect(messageToText({ content })).toBe(text);
  });

  it.each([
    ["text", "<b>kvar</b> &amp;", "<b>kvar</b> &amp;"],
    ["TEXT", " a \r\nb\r\r\r\rc ", "a\nb\n\nc"],
    ["richTextHtml", "<b>bort</b>", "bort"],
    [undefined, "<i>html</i>", "html"],
  ])("messageType %s is read accordingly", (messageType, content, text) => {
    expect(messageToText({ content, messageType })).toBe(text);
  });

  it("a message without content is empty", () => {
    expect(messageToText({})).toBe("");
  });
});

describe("normaliseText", () => {
  it.each([
    ["CR LF and lone CR", "a\r\nb\rc", "a\nb\nc"],
    ["trailing blanks of each line", "a \t\nb  ", "a\nb"],
    ["three or more breaks", "a\n\n\n\nb\n\nc", "a\n\nb\n\nc"],
    ["white space at the ends", "\n  a  \n", "a"],
  ])("%s", (_, text, normal) => {
    expect(normaliseText(text)).toBe(normal);
  });
});

describe("commentToHtml", () => {
  it("escapes <, & and the double quote inside one div and keeps the apostrophe", () => {
    expect(commentToHtml(`a < b & "c" 'd'`)).toBe(`<div>a &lt; b &amp; &quot;c&quot; 'd'</div>`);
  });

  it("line breaks become br elements", () => {
    expect(commentToHtml("ett\ntvå")).toBe("<div>ett<br>två</div>");
  });

  it("adds one link element per https file, escaped, and none for any other address", () => {
    const html = commentToHtml("Se filerna", [
      { filename: "Plan <v2>.pdf", url: "https://contoso.sharepoint.com/a?b=1&c=2" },
      { filename: "skript.js", url: "javascript:alert(1)" },
      { filename: "lokal.txt", url: "http://contoso.sharepoint.com/x" },
      { filename: "citat.txt", url: 'https://x.example/"onmouseover=' },
    ]);
    expect(html).toBe(
      "<div>Se filerna</div>" +
        '<div><a title="https://contoso.sharepoint.com/a?b=1&amp;c=2" href="https://contoso.sharepoint.com/a?b=1&amp;c=2">' +
        "Plan &lt;v2&gt;.pdf</a></div>",
    );
  });

  it("escapeHtml replaces the ampersand first", () => {
    expect(escapeHtml("&lt;")).toBe("&amp;lt;");
  });
});

describe("stripAttachmentLines", () => {
  it.each([
    ["no file names", "Text\nrapport.pdf", [], "Text\nrapport.pdf"],
    ["trailing lines naming files", "Text\nrapport.pdf\n bild.png ", ["rapport.pdf", "bild.png"], "Text"],
    ["a name not at the end stays", "rapport.pdf\nText", ["rapport.pdf"], "rapport.pdf\nText"],
    ["only file names", "rapport.pdf", ["rapport.pdf"], ""],
  ])("%s", (_, text, names, stripped) => {
    expect(stripAttachmentLines(text, names)).toBe(stripped);
  });
});
