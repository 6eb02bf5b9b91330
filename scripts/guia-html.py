#!/usr/bin/env python3
"""Renders the user guide (docs/guia: README.md and one Markdown file per chapter) as HTML pages
for installing with the programs: README.md becomes index.html, every chapter its own page with
the links between chapters pointing at the pages, and the pictures are copied beside them.
Needs Debian's python3-markdown.
    scripts/guia-html.py <guide-folder> <output-folder>
"""
import html
import pathlib
import re
import shutil
import sys

import markdown

STYLE = """body { font-family: 'Liberation Sans', Arial, sans-serif; max-width: 52em;
  margin: 1em auto; padding: 0 1em; line-height: 1.45; color: #222 }
img { max-width: 100%; border: 1px solid #ccc }
code, pre { font-family: 'Liberation Mono', monospace; background: #f4f4f4 }
pre { padding: .5em; overflow-x: auto }
table { border-collapse: collapse } td, th { border: 1px solid #bbb; padding: .2em .5em }
nav { margin: 1em 0; font-size: 90% }"""


def page_name(source: pathlib.Path) -> str:
    return "index.html" if source.name == "README.md" else source.stem + ".html"


def main() -> int:
    if len(sys.argv) != 3:
        print("usage: guia-html.py <guide-folder> <output-folder>", file=sys.stderr)
        return 2
    guide, out = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
    chapters = sorted(guide.glob("[0-9]*.md"))
    sources = [guide / "README.md"] + chapters
    if out.exists():
        shutil.rmtree(out)
    out.mkdir(parents=True)
    if (guide / "img").is_dir():
        shutil.copytree(guide / "img", out / "img")
    names = {s.name: page_name(s) for s in sources}
    link = re.compile(r"\]\(([0-9A-Za-z_.-]+\.md)(#[^)]*)?\)")
    for source in sources:
        text = source.read_text(encoding="utf-8")
        # Links between chapters go to the rendered pages.
        text = link.sub(lambda m: "](" + names.get(m.group(1), m.group(1)) + (m.group(2) or "")
                        + ")", text)
        body = markdown.markdown(text, extensions=["tables", "fenced_code", "toc"],
                                 output_format="html")
        title = text.splitlines()[0].lstrip("# ").strip() if text else source.stem
        nav = '<nav><a href="index.html">Índice de la guía</a></nav>' \
            if source.name != "README.md" else ""
        page = ("<!DOCTYPE html>\n<html lang=\"es\">\n<head>\n<meta charset=\"utf-8\">\n"
                f"<title>{html.escape(title)}</title>\n<style>{STYLE}</style>\n</head>\n"
                f"<body>\n{nav}\n{body}\n{nav}\n</body>\n</html>\n")
        (out / names[source.name]).write_text(page, encoding="utf-8")
    return 0


if __name__ == "__main__":
    sys.exit(main())
