"""Writes goldens.json: ids and byte offsets that any reader of the shipped tokenizer.json must reproduce.

    /usr/bin/python3 tools/ner-model/goldens.py [tokenizer.json] [goldens.json]
"""

from __future__ import annotations

import json
import os
import sys
import unicodedata

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import wordpiece  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(HERE))

CASES = [
    ("vide", ""),
    ("blancs seuls", " \t\n  "),
    ("phrase de contrôle", "Jean Dupont habite à Lyon."),
    ("accents et majuscules", "Élodie LEFÈVRE, née à Besançon, réside à Saint-Étienne."),
    ("apostrophe droite", "L'assistante sociale d'Aurillac l'a reçue aujourd'hui."),
    ("apostrophe typographique", "L’enfant n’a pas été scolarisé à l’école d’Évreux."),
    ("ligatures", "Le cœur de l’Œuvre sociale ; un nœud de sœurs."),
    ("chiffres et téléphone", "Rendez-vous le 12/03/2024 à 14h30, tél. 06 12 34 56 78."),
    ("numéros de dossier", "Dossier n° 2024-00123, NIR 1 85 05 78 006 084 36."),
    ("montants", "Une aide de 1 250,50 € (soit 1250.5 EUR) a été versée."),
    ("ponctuation française", "Objet : demande d’aide ! Pourquoi ? « Parce que » – voilà…"),
    ("espaces insécables", "Mme\u00a0Durand\u202f: 45\u00a0ans\u2009; suivi\u3000CCAS."),
    ("courriel et adresse web", "Écrire à jean.dupont@exemple.fr ou voir https://www.service-public.fr/particuliers."),
    ("adresse postale", "12 bis rue du Général-de-Gaulle, 69003 Lyon"),
    ("organisations", "L’EHPAD « Les Tilleuls » et le CCAS de Villeurbanne ont saisi la MDPH du Rhône."),
    ("nom à particule", "M. Jean-Baptiste de La Tour d’Auvergne et Mme BEN SALAH."),
    ("mot long", "Anticonstitutionnellement, l’intergouvernementalisation progresse."),
    ("mot de plus de cent caractères", "avant " + "a" * 101 + " après"),
    ("mot de cent caractères", "x" * 100),
    ("émoji seul", "😀"),
    ("émojis collés et séparés", "Merci👍 pour tout 🙏 !"),
    ("émoji composé avec ZWJ", "Famille 👨\u200d👩\u200d👧 accueillie."),
    ("drapeau", "Arrivée de 🇫🇷 vers 🇧🇪."),
    ("sélecteur de variante", "Attention ⚠\ufe0f urgent ❤\ufe0f"),
    ("caractères de contrôle", "Ligne\u0001un\u0000deux\ufffdtrois\u00adquatre\u200bcinq\u0085six\u000bsept\u000cfin"),
    ("retours à la ligne", "Compte rendu\r\nPersonne : Alice\tMARTIN\n\nFin."),
    ("idéogrammes", "Nom chinois 王小明 noté."),
    ("accent combinant (NFD)", "Cafe\u0301 et Ame\u0301lie"),
    ("symboles ASCII", "a+b=c <x> $5 ^ ` | ~ @ # % & * _"),
    ("symboles non ASCII", "±5 °C, 3×2, ½ part, ©, ™, § 4, µg"),
    ("jeton spécial littéral", "Texte avec [MASK] et [CLS][SEP] au milieu, mais pas [mask]."),
    ("alphabets étrangers", "Şahin Yılmaz, Łukasz Wałęsa, Ζωή, Анна."),
    ("majuscules seules", "SIGNALEMENT URGENT : ENFANT EN DANGER À MARSEILLE"),
]


def main():
    tok_path = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "resources", "artefacts", "ner7l_fp32", "tokenizer.json")
    out_path = sys.argv[2] if len(sys.argv) > 2 else os.path.join(HERE, "goldens.json")
    tok = wordpiece.WordPieceTokenizer.from_file(tok_path)
    cases = []
    for name, text in CASES:
        full = tok.encode(text, add_special_tokens=True)
        bare = tok.encode(text, add_special_tokens=False)
        raw = text.encode("utf-8")
        for s, e in bare.offsets:
            # Offsets must fall on character boundaries of the UTF-8 text.
            raw[s:e].decode("utf-8")
        cases.append({
            "name": name,
            "text": text,
            "tokens": full.tokens,
            "ids": full.ids,
            "offsets": [list(o) for o in full.offsets],
            "special_tokens_mask": full.special_tokens_mask,
            "ids_without_special_tokens": bare.ids,
            "offsets_without_special_tokens": [list(o) for o in bare.offsets],
        })
    doc = {
        "description": "Encodages de référence du tokenizer.json de ner7l_fp32 : identifiants et décalages en octets UTF-8 (fin exclue) ; les jetons ajoutés par le post-traitement ont les décalages [0, 0] et le masque 1.",
        "tokenizer": "resources/artefacts/ner7l_fp32/tokenizer.json",
        "unicode_version": unicodedata.unidata_version,
        "num_special_tokens_to_add": tok.num_special_tokens_to_add(),
        "cases": cases,
    }
    with open(out_path, "w", encoding="utf-8") as f:
        json.dump(doc, f, ensure_ascii=False, indent=1)
        f.write("\n")
    print(f"{len(cases)} cas écrits dans {out_path}")


if __name__ == "__main__":
    main()
