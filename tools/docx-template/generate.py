#!/usr/bin/python3
"""Builds the fixed parts of the exported Word package from python-docx's default template.

Run with Debian's interpreter (python3-docx is a developer tool, never needed to build):

    /usr/bin/python3 tools/docx-template/generate.py          # rewrite the generated files
    /usr/bin/python3 tools/docx-template/generate.py --check  # fail if they are out of date

Outputs, relative to the repository root:
  components/merovan-docx/src/template_parts.cpp
      the fifteen fixed parts as constant data, in package order;
  components/merovan-docx/tests/data/reference/{document.xml,core.xml}
      the two generated parts of one small document written by python-docx itself, which the
      exporter's tests compare byte for byte with what the exporter writes for the same input.

The fixed parts are python-docx's own output for an empty document, except that the Normal style
is given Calibri at 11 pt (the run properties the exporter writes assume that default).
"""

import argparse
import io
import pathlib
import sys
import zipfile

import docx
from docx.enum.text import WD_ALIGN_PARAGRAPH
from docx.shared import Pt, RGBColor, Twips

ROOT = pathlib.Path(__file__).resolve().parents[2]
COMPONENT = ROOT / "components" / "merovan-docx"
SOURCE_OUT = COMPONENT / "src" / "template_parts.cpp"
REFERENCE_DIR = COMPONENT / "tests" / "data" / "reference"

# Package order of all seventeen entries; the two generated ones are skipped in the template table.
PACKAGE_ORDER = [
    "[Content_Types].xml",
    "_rels/.rels",
    "docProps/core.xml",
    "docProps/app.xml",
    "word/document.xml",
    "word/_rels/document.xml.rels",
    "word/styles.xml",
    "word/stylesWithEffects.xml",
    "word/settings.xml",
    "word/webSettings.xml",
    "word/fontTable.xml",
    "word/theme/theme1.xml",
    "customXml/item1.xml",
    "customXml/_rels/item1.xml.rels",
    "customXml/itemProps1.xml",
    "word/numbering.xml",
    "docProps/thumbnail.jpeg",
]
GENERATED = {"docProps/core.xml", "word/document.xml"}

# Sizes the exporter's package relies on; a python-docx that writes anything else stops here.
EXPECTED_SIZES = {
    "[Content_Types].xml": 1738,
    "_rels/.rels": 734,
    "docProps/app.xml": 1132,
    "word/_rels/document.xml.rels": 1227,
    "word/styles.xml": 349538,
    "word/stylesWithEffects.xml": 438131,
    "word/settings.xml": 2535,
    "word/webSettings.xml": 438,
    "word/fontTable.xml": 2811,
    "word/theme/theme1.xml": 10939,
    "customXml/item1.xml": 262,
    "customXml/_rels/item1.xml.rels": 295,
    "customXml/itemProps1.xml": 354,
    "word/numbering.xml": 5513,
    "docProps/thumbnail.jpeg": 8324,
}

# The reference document: title, properties and, per markup line, the paragraph python-docx is asked
# to write for it (kind, text). The kinds are written out by hand here so that the reference does not
# share the exporter's classification code. The C++ test holds the same title, properties and lines.
REFERENCE_TITLE = "Compte rendu — <PER_1>"
REFERENCE_CREATOR = "Ostrevia"
REFERENCE_SUBJECT = "Pseudonymisation locale (Merovan)"
REFERENCE_LINES = [
    ("## Situation de <PER_1> & famille", "Heading1", "Situation de <PER_1> & famille"),
    ("", None, None),
    ("### Suivi   ", "Heading2", "Suivi"),
    ("#### Détails", "Heading3", "Détails"),
    ("--- fin de section", "rule", "_" * 50),
    ("- Rendez-vous le <DATE_1>", "ListBullet", "Rendez-vous le <DATE_1>"),
    ("*   Appeler \"<ORG_1>\"\r", "ListBullet", "Appeler \"<ORG_1>\""),
    ("1. Première étape", "ListNumber", "1. Première étape"),
    ("\u0663. chiffres arabes", "ListNumber", "\u0663. chiffres arabes"),
    ("   \t ", None, None),
    ("# Pas un titre", "body", "# Pas un titre"),
    ("##### Pas un titre non plus", "body", "##### Pas un titre non plus"),
    ("-collé", "body", "-collé"),
    ("2.collé", "body", "2.collé"),
    ("Texte\tavec une tabulation, 'apostrophes' > fin", "body", "Texte\tavec une tabulation, 'apostrophes' > fin"),
    ("colonne\t\u00a0insécable devant", "body", "colonne\t\u00a0insécable devant"),
    ("avant\rapres", "body", "avant\rapres"),
    ("  ligne avec espaces autour  ", "body", "ligne avec espaces autour"),
]

RUN_FONTS = {
    "title": ("00467F", 18),
    "Heading1": ("00467F", 16),
    "Heading2": ("0066CC", 14),
    "Heading3": (None, 12),
    "ListBullet": (None, 11),
    "ListNumber": (None, 11),
    "body": (None, 11),
}
STYLE_NAMES = {
    "title": "Title",
    "Heading1": "Heading 1",
    "Heading2": "Heading 2",
    "Heading3": "Heading 3",
    "ListBullet": "List Bullet",
    "ListNumber": "List Number",
}


def new_document():
    document = docx.Document()
    normal = document.styles["Normal"].font
    normal.name = "Calibri"
    normal.size = Pt(11)
    return document


def parts_of(document):
    buffer = io.BytesIO()
    document.save(buffer)
    with zipfile.ZipFile(buffer) as archive:
        names = archive.namelist()
        if names != PACKAGE_ORDER:
            sys.exit(f"python-docx wrote the entries {names}, expected {PACKAGE_ORDER}")
        return {name: archive.read(name) for name in names}


def add_paragraph(document, kind, text):
    if kind == "rule":
        document.add_paragraph(text)
        return
    paragraph = document.add_paragraph(style=STYLE_NAMES.get(kind))
    if kind == "title":
        paragraph.alignment = WD_ALIGN_PARAGRAPH.CENTER
    if kind == "body":
        paragraph.paragraph_format.line_spacing = 1.15
        paragraph.paragraph_format.space_after = Pt(6)
        paragraph.alignment = WD_ALIGN_PARAGRAPH.JUSTIFY
    run = paragraph.add_run(text)
    color, size = RUN_FONTS[kind]
    run.font.name = "Calibri"
    if color:
        run.font.color.rgb = RGBColor.from_string(color)
    run.font.size = Pt(size)


def reference_parts():
    document = new_document()
    for attribute in ("top_margin", "right_margin", "bottom_margin", "left_margin"):
        setattr(document.sections[0], attribute, Twips(1411))
    add_paragraph(document, "title", REFERENCE_TITLE)
    for _, kind, text in REFERENCE_LINES:
        if kind is not None:
            add_paragraph(document, kind, text)
    document.core_properties.author = REFERENCE_CREATOR
    document.core_properties.subject = REFERENCE_SUBJECT
    parts = parts_of(document)
    return {"document.xml": parts["word/document.xml"], "core.xml": parts["docProps/core.xml"]}


def cpp_literal_lines(data, width=100):
    """C++ string-literal lines holding data exactly (octal escapes never merge with what follows)."""
    lines, current = [], ""
    for byte in data:
        if byte == 0x22:
            piece = '\\"'
        elif byte == 0x5C:
            piece = "\\\\"
        elif byte == 0x0A:
            piece = "\\n"
        elif 0x20 <= byte < 0x7F and byte != 0x3F:  # '?' escaped: no trigraph-like sequences
            piece = chr(byte)
        else:
            piece = f"\\{byte:03o}"
        if len(current) + len(piece) > width:
            lines.append(current)
            current = ""
        current += piece
    if current or not lines:
        lines.append(current)
    return [f'    "{line}"' for line in lines]


def template_source(parts):
    fixed = [name for name in PACKAGE_ORDER if name not in GENERATED]
    out = [
        "// Generated by tools/docx-template/generate.py from python-docx's default template. Do not edit.",
        "// clang-format off",
        '#include "template_parts.hpp"',
        "",
        '#pragma GCC diagnostic ignored "-Woverlength-strings"',
        "",
        "namespace merovan_docx::export_ {",
        "namespace {",
        "",
    ]
    for index, name in enumerate(fixed):
        out.append(f"// {name} ({len(parts[name])} bytes)")
        out.append(f"constexpr char kPart{index}[] =")
        out.extend(cpp_literal_lines(parts[name]))
        out[-1] += ";"
        out.append("")
    out.append("}  // namespace")
    out.append("")
    out.append(f"const std::array<TemplatePart, {len(fixed)}> kTemplateParts = {{{{")
    for index, name in enumerate(fixed):
        out.append(f'    {{"{name}", std::string_view(kPart{index}, sizeof(kPart{index}) - 1)}},')
    out.append("}};")
    out.append("")
    out.append("}  // namespace merovan_docx::export_")
    return ("\n".join(out) + "\n").encode("ascii")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--check", action="store_true", help="compare instead of writing")
    args = parser.parse_args()

    parts = parts_of(new_document())
    wrong = {name: len(parts[name]) for name, size in EXPECTED_SIZES.items() if len(parts[name]) != size}
    if wrong:
        sys.exit(f"unexpected part sizes: {wrong}")

    outputs = {SOURCE_OUT: template_source(parts)}
    for name, data in reference_parts().items():
        outputs[REFERENCE_DIR / name] = data

    stale = []
    for path, data in outputs.items():
        if args.check:
            if not path.exists() or path.read_bytes() != data:
                stale.append(str(path.relative_to(ROOT)))
        else:
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_bytes(data)
    if stale:
        sys.exit("out of date: " + ", ".join(stale))


if __name__ == "__main__":
    main()
