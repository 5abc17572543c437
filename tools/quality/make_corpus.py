#!/usr/bin/python3
"""Writes the annotated corpus of the protection-quality bench (tools/quality/corpus/*.jsonl).

    /usr/bin/python3 tools/quality/make_corpus.py              # regenerate the hand-written sets
    /usr/bin/python3 tools/quality/make_corpus.py --synthetic  # … and the synthetic documents
    /usr/bin/python3 tools/quality/make_corpus.py --check  # verify the committed files

--check verifies that handwritten.jsonl and secteur.jsonl are the conversions of their sources and that no person or commune
of the committed synthetic.jsonl is listed by the current pack (the synthetic documents are kept as
they are when the pack changes, so that successive measures compare).

synthetic.jsonl: documents of the sector (case notes, reports, letters, e-mails, minutes, reports of
concern, requests) made from templates with a fixed seed. Persons and communes are invented and
checked against the resource pack, so that the bench measures what the engine finds from context and
form, not what it has listed.

handwritten.jsonl, secteur.jsonl: the documents of corpus/handwritten/*.txt and corpus/secteur/*.txt,
written and annotated by hand with inline marks [[value|LABEL]]; {{phrase}} marks a phrase that
identifies nobody and must survive whole (form labels, headings, the sector's words, drugs,
professions).

One document a line: {"id", "kind", "text", "spans": [{"start", "end", "label", "text"}], "keep":
[{"start", "end", "text"}]} ("keep" only when the document has phrases), offsets in code points of
"text", end exclusive.
"""

import argparse
import glob
import json
import os
import random
import re
import sys
import unicodedata

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.normpath(os.path.join(HERE, "..", ".."))
CORPUS = os.path.join(HERE, "corpus")
PACK = os.path.join(TOP, "resources", "artefacts", "pack", "pack.json")

LABELS = {"PER", "ORG", "ETAB", "LOC_CITY", "LOC_DEPARTEMENT", "ADDR_FULL", "ADDR_STREET", "DATE", "TIME",
          "AGE", "PHONE", "EMAIL", "NIR", "CAF_NUM", "ID_DOSSIER", "PATHOLOGY"}


def lookup_key(name):
    s = unicodedata.normalize("NFD", name.lower().strip())
    s = "".join(ch for ch in s if unicodedata.category(ch) != "Mn")
    return " ".join(s.replace("'", " ").replace("-", " ").split())


class Known:
    """What the pack lists: given names (keywords and the name pattern) and communes."""

    def __init__(self):
        pack = json.load(open(PACK, encoding="utf-8"))
        g = pack["gazetteer"]
        self.names = set()
        for d in g["ahocorasick"]:
            if d["gazetteer"] == "prenoms":
                self.names |= {e[0] for e in d["entries"]}
        for s in pack["rules"]["sections"]:
            for c in s["categories"]:
                for p in c["patterns"]:
                    m = re.match(r"^(?:\(\?<!\[[^]]*\]\))?\(\?:((?:[^()|]+\|){50,}[^()|]+)\)", p["exact"])
                    if m:
                        self.names |= {n.lower() for n in m.group(1).split("|")}
        self.cities = {c[0] for c in g["cities"]} | {e[0] for d in g["ahocorasick"] for e in d["entries"]}
        self.words = set(pack["store"]["stopwords"])

    def free_name(self, n):
        return n.lower() not in self.names and n.lower() not in self.words and lookup_key(n) not in self.cities

    def free_city(self, n):
        return lookup_key(n) not in self.cities and n.lower() not in self.names


# ---------------------------------------------------------------------------------------------------
# Invented values

GIVEN_F = (["Ly", "Ma", "Sé", "No", "Cé", "Va", "Mé", "Éli", "An", "Bé", "Ysa", "Oria", "Mae", "Tal", "Ro", "Zé"],
           ["séa", "lvine", "rielle", "nora", "lisse", "vanne", "dine", "line", "rence", "thile", "lyne", "mélie"])
GIVEN_M = (["Ti", "Ga", "Ro", "Lo", "Jo", "Bas", "Cor", "Dé", "Fa", "Gé", "Ké", "Mal", "Or", "Syl", "Tho", "Val"],
           ["vian", "dric", "ldan", "ric", "nel", "tan", "ban", "lien", "mas", "rien", "vald", "dyn"])
SURNAME = (["Bar", "Cor", "Dar", "Fer", "Gal", "Lam", "Mor", "Pel", "Quen", "Ros", "Tal", "Ver", "Bel", "Cas",
            "Lec", "Pou", "Gui", "Kér", "Mal", "Roc", "Sau", "Tres", "Vau", "Bro"],
           ["ignac", "ouet", "ardin", "elot", "isson", "ueil", "ardet", "ovan", "ezac", "ault", "ichon", "ebrun",
            "elier", "ignol", "andre", "oux", "anec", "ezou", "iveau", "aquin"])
CITY = (["Vallom", "Castel", "Roche", "Brenne", "Morlan", "Saulx", "Ferri", "Ambé", "Chanter", "Ville", "Mont",
         "Bois", "Trélan", "Argen", "Beau", "Pléven"],
        ["breuse", "nau", "ville", "court", "mont", "ac", "ières", "ois", "ignac", "elle", "oux", "ançon"])
RIVERS = ["Lèze", "Orbe", "Vire", "Sorgue", "Aulne", "Dronne", "Isle", "Cère"]
STREETS = ["rue des Ormeaux", "avenue du Général Leclerc", "impasse des Glycines", "boulevard Jean Jaurès",
           "allée des Tilleuls", "rue de la République", "chemin de la Croix Blanche", "place du Marché",
           "rue Victor Hugo", "avenue de la Libération", "rue du 8 Mai 1945", "route de la Forêt",
           "quai des Chartrons", "rue Pasteur", "square des Peupliers", "rue des Écoles", "allée Pierre Loti",
           "rue du Moulin", "lotissement Les Genêts", "avenue Marcel Pagnol"]
MONTHS = ["janvier", "février", "mars", "avril", "mai", "juin", "juillet", "août", "septembre", "octobre",
          "novembre", "décembre"]
DEPTS = ["Gironde", "Dordogne", "Haute-Garonne", "Seine-Saint-Denis", "Finistère", "Bouches-du-Rhône",
         "Pas-de-Calais", "Ille-et-Vilaine", "Loire-Atlantique", "Hérault", "Isère", "Morbihan"]
PATHOS = ["schizophrénie", "trouble bipolaire", "épilepsie", "diabète", "autisme", "trouble du spectre autistique",
          "dépression", "maladie d'Alzheimer", "sclérose en plaques", "trisomie 21", "déficience intellectuelle",
          "TDAH", "alcoolisme", "anorexie", "syndrome de stress post-traumatique", "paralysie cérébrale"]
ETAB_TYPES = ["EHPAD", "IME", "MECS", "ESAT", "Foyer de vie", "FAM", "MAS", "ITEP", "SESSAD", "CHRS", "SAVS", "CMPP"]
ETAB_NAMES = ["Les Ormeaux", "Les Glycines", "Le Clos Fleuri", "La Roseraie", "Les Hirondelles", "L'Estran",
              "Les Cèdres", "La Passerelle", "Les Sources", "Le Verger"]
ASSOCS = ["Horizon Solidaire", "Les Amis du Quartier", "Trait d'Union", "Entraide et Partage", "Le Fil Rouge",
          "Cap Avenir"]


class Person:
    def __init__(self, first, last, female):
        self.first, self.last, self.female = first, last, female

    @property
    def title(self):
        return "Mme" if self.female else "M."

    @property
    def civil(self):
        return "Madame" if self.female else "Monsieur"


class World:
    def __init__(self, rng, known):
        self.rng, self.known = rng, known

    def given(self, female):
        parts = GIVEN_F if female else GIVEN_M
        while True:
            n = self.rng.choice(parts[0]) + self.rng.choice(parts[1])
            if self.known.free_name(n):
                return n

    def surname(self):
        while True:
            n = self.rng.choice(SURNAME[0]) + self.rng.choice(SURNAME[1])
            if self.rng.random() < 0.08:
                n = self.rng.choice(["Le ", "De ", "Du "]) + n
            if self.known.free_name(n) and self.known.free_name(n.split()[-1]):
                return n

    def person(self, female=None):
        female = self.rng.random() < 0.55 if female is None else female
        return Person(self.given(female), self.surname(), female)

    def city(self):
        while True:
            n = self.rng.choice(CITY[0]) + self.rng.choice(CITY[1])
            r = self.rng.random()
            if r < 0.25:
                n += "-sur-" + self.rng.choice(RIVERS)
            elif r < 0.35:
                n = "Saint-" + n
            if self.known.free_city(n):
                return n

    def postcode(self):
        return f"{self.rng.randint(1, 95):02d}{self.rng.randint(0, 999):03d}"

    def date(self):
        d, m, y = self.rng.randint(1, 28), self.rng.randint(1, 12), self.rng.randint(2015, 2025)
        form = self.rng.randrange(5)
        if form == 0:
            return f"{d:02d}/{m:02d}/{y}"
        if form == 1:
            return f"{d}/{m}/{y % 100:02d}"
        if form == 2:
            return f"{'1er' if d == 1 else d} {MONTHS[m - 1]} {y}"
        if form == 3:
            return f"{d:02d}.{m:02d}.{y}"
        return f"{d} {MONTHS[m - 1]}"

    def birth(self):
        d, m, y = self.rng.randint(1, 28), self.rng.randint(1, 12), self.rng.randint(1940, 2020)
        return f"{d:02d}/{m:02d}/{y}" if self.rng.random() < 0.6 else f"{d} {MONTHS[m - 1]} {y}"

    def time(self):
        h, mi = self.rng.randint(8, 18), self.rng.choice([0, 15, 30, 45])
        return self.rng.choice([f"{h}h{mi:02d}", f"{h}h" if mi == 0 else f"{h}h{mi:02d}", f"{h}:{mi:02d}"])

    def phone(self):
        digits = [self.rng.choice("1234567"), *(f"{self.rng.randint(0, 99):02d}" for _ in range(4))]
        form = self.rng.randrange(5)
        if form == 0:
            return "0" + digits[0] + " " + " ".join(digits[1:])
        if form == 1:
            return "0" + digits[0] + "." + ".".join(digits[1:])
        if form == 2:
            return "0" + digits[0] + "".join(digits[1:])
        if form == 3:
            return "+33 " + digits[0] + " " + " ".join(digits[1:])
        return "0" + digits[0] + "-" + "-".join(digits[1:])

    def email(self, p):
        local = f"{p.first}.{p.last}".lower().replace(" ", "")
        local = unicodedata.normalize("NFD", local)
        local = "".join(ch for ch in local if ord(ch) < 128)
        return local + "@" + self.rng.choice(["orange.fr", "gmail.com", "free.fr", "laposte.net", "sfr.fr"])

    def nir(self, p, birth_year=None):
        sex = "2" if p.female else "1"
        body = sex + f"{(birth_year or self.rng.randint(40, 99)) % 100:02d}{self.rng.randint(1, 12):02d}" + \
            f"{self.rng.randint(1, 95):02d}{self.rng.randint(1, 999):03d}{self.rng.randint(1, 999):03d}"
        key = 97 - int(body) % 97
        if self.rng.random() < 0.5:
            return f"{body[0]} {body[1:3]} {body[3:5]} {body[5:7]} {body[7:10]} {body[10:13]} {key:02d}"
        return f"{body}{key:02d}"

    def caf(self):
        return str(self.rng.randint(1000000, 9999999))

    def dossier(self):
        y = self.rng.randint(2018, 2025)
        return self.rng.choice([f"{y}/{self.rng.randint(100, 9999):04d}", f"AS-{y}-{self.rng.randint(1, 99999):05d}",
                                f"{y % 100}-{self.rng.randint(1000, 9999)}", f"DOS{y}{self.rng.randint(100, 999)}"])

    def street(self):
        num = self.rng.randint(1, 180)
        suffix = self.rng.choice(["", "", "", " bis", " ter"])
        return f"{num}{suffix} {self.rng.choice(STREETS)}"

    def etab(self, city):
        t = self.rng.choice(ETAB_TYPES)
        return f"{t} {self.rng.choice(ETAB_NAMES)}" if self.rng.random() < 0.6 else f"{t} de {city}"


# ---------------------------------------------------------------------------------------------------
# Templates: text with {slot} marks; a slot is (value, label), label None for plain text.


class Doc:
    def __init__(self, w):
        self.w = w
        rng = w.rng
        self.p1, self.p2, self.p3, self.pro, self.pro2 = (w.person() for _ in range(5))
        self.kid = w.person()
        self.kid.last = self.p1.last
        self.city, self.city2 = w.city(), w.city()
        self.cp = w.postcode()
        self.street = w.street()
        self.dept = rng.choice(DEPTS)
        self.birth_year = rng.randint(2006, 2019)

    def slots(self):
        w, rng = self.w, self.w.rng
        p1, p2, kid, pro, pro2 = self.p1, self.p2, self.kid, self.pro, self.pro2
        age = 2025 - self.birth_year
        s = {
            "p1.full": (f"{p1.first} {p1.last}", "PER"), "p1.last": (p1.last, "PER"),
            "p1.first": (p1.first, "PER"), "p1.caps": (f"{p1.last.upper()} {p1.first}", "PER"),
            "p1.title": p1.title, "p1.civil": p1.civil,
            "p2.full": (f"{p2.first} {p2.last}", "PER"), "p2.last": (p2.last, "PER"), "p2.first": (p2.first, "PER"),
            "p2.title": p2.title,
            "kid.first": (kid.first, "PER"), "kid.full": (f"{kid.first} {kid.last}", "PER"),
            "kid.caps": (f"{kid.first} {kid.last.upper()}", "PER"),
            "pro.full": (f"{pro.first} {pro.last}", "PER"), "pro.last": (pro.last, "PER"), "pro.title": pro.title,
            "pro.capsfull": (f"{pro.first} {pro.last.upper()}", "PER"),
            "pro2.full": (f"{pro2.first} {pro2.last}", "PER"), "pro2.title": pro2.title, "pro2.last": (pro2.last, "PER"),
            "city": (self.city, "LOC_CITY"), "city2": (self.city2, "LOC_CITY"),
            "addr": (f"{self.street}, {self.cp} {self.city}", "ADDR_FULL"), "street": (self.street, "ADDR_STREET"),
            "dept": (self.dept, "LOC_DEPARTEMENT"), "cp": self.cp,
            "date": (w.date(), "DATE"), "date2": (w.date(), "DATE"), "date3": (w.date(), "DATE"),
            "birth": (w.birth(), "DATE"), "kidbirth": (f"{rng.randint(1, 28):02d}/{rng.randint(1, 12):02d}/{self.birth_year}", "DATE"),
            "time": (w.time(), "TIME"), "time2": (w.time(), "TIME"),
            "age": (f"{age} ans", "AGE"), "age_adult": (f"{rng.randint(19, 92)} ans", "AGE"),
            "phone": (w.phone(), "PHONE"), "phone2": (w.phone(), "PHONE"),
            "email": (w.email(p1), "EMAIL"), "email_pro": (w.email(pro), "EMAIL"),
            "nir": (w.nir(p1), "NIR"), "caf": (w.caf(), "CAF_NUM"), "dossier": (w.dossier(), "ID_DOSSIER"),
            "patho": (rng.choice(PATHOS), "PATHOLOGY"), "patho2": (rng.choice(PATHOS), "PATHOLOGY"),
            "etab": (w.etab(self.city), "ETAB"), "etab2": (w.etab(self.city2), "ETAB"),
            "caf_org": (rng.choice(["CAF", "Caisse d'allocations familiales"]), "ORG"),
            "mdph": ("MDPH", "ORG"), "cpam": ("CPAM", "ORG"), "ase": ("ASE", "ORG"), "pmi": ("PMI", "ORG"),
            "ccas": (f"CCAS de {self.city}", "ORG"), "ml": (f"Mission locale de {self.city2}", "ORG"),
            "assoc": (f"association {rng.choice(ASSOCS)}", "ORG"),
            "cd": ("Conseil départemental", "ORG"), "pe": (rng.choice(["France Travail", "Pôle emploi"]), "ORG"),
        }
        return s


TEMPLATES = {
    "note de situation": [
        "NOTE DE SITUATION\n\nObjet : situation de {p1.title} {p1.full}\nDossier n° {dossier}\n\n"
        "{p1.title} {p1.last}, née le {birth}, est domiciliée au {addr}. Elle vit seule avec son enfant "
        "{kid.first}, {age}, scolarisé(e) au collège. Elle est joignable au {phone}.\n\n"
        "Le {date}, {p1.title} {p1.last} s'est présentée au {ccas} pour une demande d'aide alimentaire. "
        "Ses droits auprès de la {caf_org} sont suspendus (n° allocataire {caf}).\n\n"
        "Rédigé par {pro.title} {pro.full}, assistante sociale.",
        "Note sociale du {date}\n\n{p1.civil} {p1.full} ({age_adult}) est suivi(e) par notre service depuis le "
        "{date2}. Cette personne souffre de {patho} et bénéficie d'une orientation vers l'établissement {etab}. Elle réside "
        "{street} à {city}.\nContact : {email}\n\n{pro.capsfull}, éducateur spécialisé",
    ],
    "rapport éducatif": [
        "RAPPORT ÉDUCATIF\n\nMineur : {kid.caps}\nNé le {kidbirth} à {city}\nMesure : AEMO, dossier {dossier}\n\n"
        "Composition familiale : {kid.first} vit avec sa mère, {p1.title} {p1.full}, et le compagnon de celle-ci, "
        "{p2.title} {p2.full}. La famille réside au {addr}.\n\n"
        "Déroulement de la mesure : depuis le {date}, l'éducatrice {pro.full} a rencontré {kid.first} à "
        "douze reprises. Une réunion s'est tenue le {date2} à {time} en présence de {pro2.title} {pro2.last}, "
        "psychologue du {etab}.\n\nÉvaluation : {kid.first}, {age}, présente des signes de {patho}.",
        "Synthèse de la mesure MJIE — {kid.full}\n\nLe juge des enfants a ordonné le {date} une mesure "
        "d'investigation. {kid.first} est accueilli(e) à l'établissement {etab}. Sa mère, {p1.full}, joignable au "
        "{phone}, s'est montrée coopérante. Le père, {p2.title} {p2.last}, vit à {city2} ({dept}).",
    ],
    "courrier": [
        "{city}, le {date}\n\n{p1.civil} {p1.full}\n{addr}\n\nObjet : votre demande auprès de la {mdph}\n"
        "Réf. : {dossier}\n\n{p1.civil},\n\nNous accusons réception de votre dossier déposé le {date2}. "
        "Un rendez-vous vous est proposé le {date3} à {time} à l'établissement {etab}. Pour tout renseignement, vous pouvez "
        "joindre {pro.title} {pro.last} au {phone2}.\n\nVeuillez agréer, {p1.civil}, nos salutations distinguées.\n\n"
        "{pro2.full}\nCheffe de service",
        "Le {date}\n\nÀ l'attention de {p1.title} {p1.full}\n{street}\n{cp} {city}\n\n"
        "{p1.civil},\n\nSuite à notre entretien, je vous confirme l'ouverture de vos droits à la "
        "{cpam} (NIR {nir}). Votre conseillère au {ccas}, {pro.title} {pro.full}, reste à votre disposition.\n\n"
        "Cordialement,\n{pro2.full}",
    ],
    "courriel": [
        "De : {pro.full} <{email_pro}>\nÀ : {pro2.full}\nObjet : situation {p1.last}\n\nBonjour,\n\n"
        "Je te transmets les éléments concernant {p1.title} {p1.last} ({email}). Rendez-vous est pris à la "
        "{ml} le {date} à {time}. Son numéro : {phone}.\n\nBonne journée,\n{pro.full}",
        "Bonjour {pro2.title} {pro2.last},\n\nPouvez-vous rappeler {p1.full} au {phone} ? Son fils {kid.first} "
        "({age}) est actuellement hospitalisé pour {patho}. Le dossier porte le numéro {dossier}.\n\n"
        "Merci,\n{pro.full}\n{etab}\n{phone2}",
    ],
    "compte rendu": [
        "COMPTE RENDU DE LA RÉUNION DE SYNTHÈSE DU {date}\n\nPrésents : {pro.capsfull} (référente), "
        "{pro2.full} (psychologue), {p2.title} {p2.full} (chef de service).\n\nSituation de {kid.full}, {age} :\n"
        "{kid.first} est accueilli(e) à l'établissement {etab} depuis le {date2}. Les parents, {p1.title} et M. {p1.last}, "
        "domiciliés {street} à {city}, ont été reçus le {date3} à {time}.\n\nDécisions : orientation vers le "
        "{etab2} ; prochaine réunion à {time2}.",
        "Compte rendu — commission d'admission\n\nCandidature de {p1.caps}, {age_adult}, orientée par le "
        "{cd} de {dept}. Pathologie : {patho}. Adresse actuelle : {addr}. Téléphone : {phone}. "
        "Avis favorable pour une admission à l'établissement {etab} à compter du {date}.",
    ],
    "information préoccupante": [
        "INFORMATION PRÉOCCUPANTE\n\nTransmise le {date} à la cellule départementale ({cd})\n\n"
        "Enfant concerné : {kid.full}, né le {kidbirth}, {age}\nAdresse : {addr}\nReprésentants légaux : "
        "{p1.full} (tél. {phone}) et {p2.full}\n\nFaits : le {date2} vers {time}, {kid.first} est arrivé à "
        "l'école avec des marques. {p1.title} {p1.last} aurait évoqué des difficultés liées à son "
        "{patho}.\n\nÉmetteur : {pro.title} {pro.full}, directrice d'école, {email_pro}",
    ],
    "demande d'aide": [
        "Demande d'aide financière — {ccas}\n\nDemandeur : {p1.civil} {p1.full}\nNé(e) le : {birth}\n"
        "N° de sécurité sociale : {nir}\nN° allocataire CAF : {caf}\nAdresse : {addr}\nTéléphone : {phone}\n"
        "Courriel : {email}\n\nMotif : facture d'énergie impayée depuis le {date}. Accompagnement par "
        "l'{assoc}. Suivi {pe} en cours.",
        "Fiche de liaison\n\nNom : {p1.last}\nPrénom : {p1.first}\nDate de naissance : {birth}\nÂge : {age_adult}\n"
        "Adresse : {street}, {cp} {city}\nOrienté par : {pro.full} ({ml})\nMotif : accès au logement.",
    ],
}


def render(template, slots):
    text, spans = [], []
    pos = 0
    for m in re.finditer(r"\{([a-z0-9_.]+)\}|[^{]+", template):
        if m.group(1):
            value = slots[m.group(1)]
            if isinstance(value, tuple):
                v, label = value
                spans.append({"start": pos, "end": pos + len(v), "label": label, "text": v})
            else:
                v = value
            text.append(v)
            pos += len(v)
        else:
            text.append(m.group(0))
            pos += len(m.group(0))
    return "".join(text), spans


def synthetic(known, count=240):
    rng = random.Random(20260113)
    w = World(rng, known)
    docs = []
    kinds = sorted(TEMPLATES)
    for i in range(count):
        kind = kinds[i % len(kinds)]
        template = TEMPLATES[kind][(i // len(kinds)) % len(TEMPLATES[kind])]
        text, spans = render(template, Doc(w).slots())
        docs.append({"id": f"synth-{i + 1:03d}", "kind": kind, "text": text, "spans": spans})
    return docs


MARK = re.compile(r"\[\[(.+?)\|([A-Z_]+)\]\]", re.S)


KEEP = re.compile(r"\{\{(.+?)\}\}", re.S)


def handwritten(folder="handwritten", prefix="hand-"):
    """The documents of corpus/FOLDER/*.txt: first line "# kind", then the text with its marks, values as
    [[value|LABEL]] and phrases that must survive as {{phrase}} (a phrase holds no value)."""
    docs = []
    for path in sorted(glob.glob(os.path.join(CORPUS, folder, "*.txt"))):
        raw = open(path, encoding="utf-8").read()
        lines = raw.split("\n")
        kind = lines[0].removeprefix("# ").strip()
        body = "\n".join(lines[1:]).strip("\n") + "\n"
        marks = sorted([(m, "gold") for m in MARK.finditer(body)] + [(m, "keep") for m in KEEP.finditer(body)],
                       key=lambda x: x[0].start())
        text, spans, keep, pos, last = [], [], [], 0, 0
        for m, what in marks:
            if m.start() < last:
                sys.exit(f"{path} : marques imbriquées près de « {m.group(0)[:40]} »")
            text.append(body[last:m.start()])
            pos += m.start() - last
            value = m.group(1)
            if what == "gold":
                label = m.group(2)
                if label not in LABELS:
                    sys.exit(f"{path} : étiquette inconnue {label}")
                spans.append({"start": pos, "end": pos + len(value), "label": label, "text": value})
            else:
                if "[[" in value:
                    sys.exit(f"{path} : une phrase à garder contient une valeur : {value}")
                keep.append({"start": pos, "end": pos + len(value), "text": value})
            text.append(value)
            pos += len(value)
            last = m.end()
        text.append(body[last:])
        t = "".join(text)
        if "[[" in t or "]]" in t or "{{" in t or "}}" in t:
            sys.exit(f"{path} : marque mal formée")
        doc = {"id": prefix + os.path.basename(path)[:-4], "kind": kind, "text": t, "spans": spans}
        if keep:
            doc["keep"] = keep
        docs.append(doc)
    return docs


def jsonl(docs):
    for d in docs:
        for s in d["spans"] + d.get("keep", []):
            assert d["text"][s["start"]:s["end"]] == s["text"], (d["id"], s)
    return "".join(json.dumps(d, ensure_ascii=False) + "\n" for d in docs)


# The hand-written sets: the first documents, then the sector's documents of every kind (liaison
# sheets, disability files, hurried notes, e-mails, aid forms, court reports, minutes) with the phrases
# that carry their meaning.
HANDWRITTEN = {"handwritten": lambda: handwritten("handwritten", "hand-"),
               "secteur": lambda: handwritten("secteur", "secteur-")}


def check():
    for name, docs in HANDWRITTEN.items():
        path = os.path.join(CORPUS, name + ".jsonl")
        if not os.path.exists(path) or open(path, encoding="utf-8").read() != jsonl(docs()):
            sys.exit(f"make_corpus : {name}.jsonl diffère de ses sources")
    known = Known()
    listed = set()
    for line in open(os.path.join(CORPUS, "synthetic.jsonl"), encoding="utf-8"):
        for s in json.loads(line)["spans"]:
            words = s["text"].replace("-", " ").split() if s["label"] == "PER" else [s["text"]]
            for w in words:
                if (s["label"] == "PER" and w[:1].isupper() and not known.free_name(w.capitalize())
                        and w.lower() not in ("le", "de", "du")) or \
                        (s["label"] == "LOC_CITY" and not known.free_city(w)):
                    listed.add((s["label"], w))
    if listed:
        sys.exit(f"make_corpus : valeurs du corpus synthétique connues du pack : {sorted(listed)[:20]}")
    print("make_corpus : corpus vérifié")


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--check", action="store_true")
    ap.add_argument("--synthetic", action="store_true",
                    help="also regenerate synthetic.jsonl (its values are checked against the current pack)")
    args = ap.parse_args()
    if args.check:
        check()
        return
    outputs = {"synthetic.jsonl": jsonl(synthetic(Known()))} if args.synthetic else {}
    outputs.update({name + ".jsonl": jsonl(docs()) for name, docs in HANDWRITTEN.items()})
    for name, text in outputs.items():
        with open(os.path.join(CORPUS, name), "w", encoding="utf-8") as f:
            f.write(text)
        print(f"{name}: {text.count(chr(10))} documents")


if __name__ == "__main__":
    main()
