#!/usr/bin/python3
"""Writes the PDF files that the PDF reader's integration tests read from
components/merovan-pdf/tests/data. Run with Debian's Python (python3-reportlab):

    /usr/bin/python3 tools/pdf-fixtures/make_fixtures.py

The files are committed, so the tests need no Python. Output is byte-for-byte reproducible
(reportlab's invariant mode: fixed dates and document identifier).
"""
import os
import sys

from reportlab.lib.pagesizes import A4
from reportlab.pdfgen import canvas

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.normpath(os.path.join(HERE, "..", "..", "components", "merovan-pdf", "tests", "data"))


def new_canvas(name):
    return canvas.Canvas(os.path.join(OUT, name), pagesize=A4, invariant=1, pageCompression=0)


def rotated_page():
    """One page displayed a quarter turn clockwise (/Rotate 90), its text written upright in user
    space: on the displayed page the text runs downwards."""
    c = new_canvas("rotated_page.pdf")
    c.setPageRotation(90)
    c.setFont("Helvetica", 14)
    c.drawString(72, 760, "Madame Durand")
    c.drawString(72, 730, "Rue des Lilas")
    c.showPage()
    c.save()


def rotated_text():
    """An unrotated page: one upright line, then a line turned a quarter turn counter-clockwise
    (reading upwards), then another upright line."""
    c = new_canvas("rotated_text.pdf")
    c.setFont("Helvetica", 12)
    c.drawString(72, 760, "Dossier suivi")
    c.saveState()
    c.translate(300, 400)
    c.rotate(90)
    c.drawString(0, 0, "Texte vertical")
    c.restoreState()
    c.drawString(72, 100, "Fin du document")
    c.showPage()
    c.save()


def form_xobject():
    """Text drawn through a form XObject placed twice with different transforms, next to text of
    the page itself."""
    c = new_canvas("form_xobject.pdf")
    c.beginForm("entete")
    c.setFont("Times-Roman", 12)
    c.drawString(0, 0, "Service social")
    c.endForm()
    c.setFont("Helvetica", 12)
    c.drawString(72, 760, "Avant le formulaire")
    c.saveState()
    c.translate(72, 700)
    c.doForm("entete")
    c.restoreState()
    c.saveState()
    c.translate(72, 600)
    c.scale(2, 2)
    c.doForm("entete")
    c.restoreState()
    c.showPage()
    c.save()


def main():
    os.makedirs(OUT, exist_ok=True)
    rotated_page()
    rotated_text()
    form_xobject()
    return 0


if __name__ == "__main__":
    sys.exit(main())
