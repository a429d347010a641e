#!/usr/bin/python3
"""Renders the user guide (docs/guide.md) as one HTML page with the pictures it shows.

    render_guide.py GUIDE_MD OUT_DIR

Writes OUT_DIR/guide.html and copies every picture the guide names (paths relative to the
guide) into OUT_DIR under the same relative paths, so the page works where it is installed.
Uses Debian's python3-markdown."""
import html
import os
import re
import shutil
import sys

import markdown


def main():
    source, out = sys.argv[1], sys.argv[2]
    with open(source, encoding="utf-8") as f:
        text = f.read()
    body = markdown.markdown(text, extensions=["tables", "fenced_code", "toc"],
                             output_format="html5")
    title = re.search(r"^# (.+)$", text, re.M)
    title = title.group(1) if title else "prbsgen"
    os.makedirs(out, exist_ok=True)
    folder = os.path.dirname(os.path.abspath(source))
    for picture in re.findall(r"!\[[^\]]*\]\(([^)\s]+)\)", text):
        target = os.path.join(out, picture)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copyfile(os.path.join(folder, picture), target)
    page = f"""<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>{html.escape(title)}</title>
<style>
body {{ font-family: sans-serif; max-width: 60em; margin: 1em auto; padding: 0 1em;
       line-height: 1.45; }}
img {{ max-width: 100%; border: 1px solid #999; }}
table {{ border-collapse: collapse; }}
th, td {{ border: 1px solid #aaa; padding: 0.2em 0.5em; vertical-align: top; }}
code {{ background: rgba(127, 127, 127, 0.15); padding: 0 0.2em; }}
@media (prefers-color-scheme: dark) {{
  body {{ background: #1e1e1e; color: #e8e8e8; }}
  a {{ color: #8ab4f8; }}
}}
</style>
</head>
<body>
{body}
</body>
</html>
"""
    with open(os.path.join(out, "guide.html"), "w", encoding="utf-8") as f:
        f.write(page)


if __name__ == "__main__":
    main()
