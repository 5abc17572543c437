"""Hard negatives: capitalised words that are not entities, in the places where the model took them for names.

Headings and form labels, sentence-initial adverbs, capitalised common words (their lower-case form is an
adverb, adjective or noun of the dictionary), verbs opening a line (infinitives, past participles, polite
requests: « Prévoir », « Hospitalisée le », « Né(e) le », « Pourriez-vous »), quick notes in lower case and
often without accents (« rdv mdph demain, frigo vide »), drug names, the sector's acronyms that name a benefit, a
diploma or a measure rather than a body, and e-mail addresses made of people's names (training names only). The entities around them (a name after "Nom :", a commune after
"Commune :") keep their labels: only the capitalised word itself must stay O.

Every word list is split by a keyed hash: 15 % never appear in training and make the fixed evaluation
list of non_entites.jsonl (a text and the char span of the word that must not be tagged).
"""

from __future__ import annotations

import json
import os
import random
import re
import unicodedata

import corpus

HERE = os.path.dirname(os.path.abspath(__file__))
EVAL_PATH = os.path.join(HERE, "non_entites.jsonl")

FORM_LABELS = [
    "Nom", "Prénom", "Nom d'usage", "Nom de naissance", "Date de naissance", "Lieu de naissance", "Adresse",
    "Téléphone", "Courriel", "Situation familiale", "Ressources", "Motif de la demande", "Observations",
    "Objet", "Référent", "Signature", "Décision", "Avis du service", "Date", "Commune", "Bénéficiaire",
    "Demandeur", "Conjoint", "Enfants à charge", "Employeur", "Organisme payeur", "Montant", "Nature de l'aide",
    "Pièces jointes", "Fait à", "Cachet", "Visa du responsable", "Évaluation", "Synthèse", "Conclusion",
    "Préconisations", "Orientation", "Projet", "Santé", "Logement", "Budget", "Scolarité", "Parentalité",
    "Mesure", "Historique", "Contexte", "Demande", "Situation", "Composition du foyer", "Personne à prévenir",
    "Médecin traitant", "Traitement", "Antécédents", "Autonomie", "Mobilité", "Hébergement", "Revenus",
    "Charges", "Dettes", "Démarches", "Suite à donner", "Accord", "Refus", "Motif", "Service instructeur",
    "Destinataire", "Expéditeur", "Copie", "Réf.", "Dossier", "Statut", "Nationalité", "Titre de séjour",
    "Protection juridique", "Mandataire", "Tuteur", "Curateur", "Instance", "Participants", "Excusés",
    "Ordre du jour", "Relevé de décisions", "Points abordés", "Prochaine réunion", "Compte rendu",
    "Rédacteur", "Validation", "Diffusion", "Urgence", "Priorité", "Échéance", "Intervenant",
]

# Values that follow a label; the slots are filled by corpus.Filler (entities keep their labels).
LABEL_VALUES = {
    "Nom": ["{P1n_nom}"], "Nom d'usage": ["{P1n_nom}"], "Nom de naissance": ["{P1n_nom}"], "Prénom": ["{P1p}"],
    "Date de naissance": ["{DATE2}"], "Lieu de naissance": ["{VILLE}"], "Adresse": ["{ADRESSE}"],
    "Téléphone": ["{TEL}"], "Courriel": ["{MAIL}"], "Commune": ["{VILLE}"], "Bénéficiaire": ["{P1}"],
    "Demandeur": ["{P1}"], "Conjoint": ["{P2}"], "Employeur": ["{ORG}"], "Organisme payeur": ["{CAF}"],
    "Montant": ["{MONTANT}"], "Date": ["{DATE}"], "Référent": ["{PRO}"], "Fait à": ["{VILLE}, le {DATE}"],
    "Dossier": ["{NUM}"], "Médecin traitant": ["{PRO}"], "Personne à prévenir": ["{P2}, {TEL}"],
    "Rédacteur": ["{PRO}"], "Intervenant": ["{PRO}"], "Service instructeur": ["{ORG}"], "Destinataire": ["{ORG}"],
    "Expéditeur": ["{PRO}"], "Mandataire": ["{PRO}"], "Tuteur": ["{P2}"], "Curateur": ["{PRO}"],
    "Échéance": ["{DATE}"], "Prochaine réunion": ["{DATE} à {HEURE}"], "Participants": ["{PRO}, {P2}"],
}

FREE_VALUES = [
    "à compléter", "néant", "oui", "non", "en cours", "voir ci-dessous", "sans objet", "cf. rapport joint",
    "favorable", "défavorable", "à revoir lors du prochain entretien", "2 enfants à charge",
    "aucune démarche engagée à ce jour", "situation stable", "dossier complet",
]

DRUGS = [
    "Doliprane", "Dafalgan", "Efferalgan", "Levothyrox", "Xanax", "Lexomil", "Seresta", "Temesta", "Stilnox",
    "Imovane", "Risperdal", "Abilify", "Zyprexa", "Tercian", "Haldol", "Deroxat", "Prozac", "Seroplex",
    "Effexor", "Laroxyl", "Depakine", "Lamictal", "Tegretol", "Keppra", "Ritaline", "Concerta", "Subutex",
    "Skenan", "Tramadol", "Spasfon", "Smecta", "Gaviscon", "Ventoline", "Augmentin", "Amoxicilline",
    "Kardegic", "Lasilix", "Metformine", "Lantus", "Inexium", "Mopral", "Atarax", "Théralène", "Loxapac",
    "Solian", "Xeplion", "Lyrica", "Norset", "Valium", "Rivotril", "Dépakote", "Téralithe", "Nicopatch",
    "Champix", "Paracétamol", "Ibuprofène", "Advil", "Nurofen", "Aspégic", "Lovenox", "Eliquis", "Xarelto",
    "Previscan", "Coversyl", "Amlor", "Tahor", "Crestor", "Plavix", "Forlax", "Movicol", "Dexeryl", "Bétadine",
    "Zoloft", "Anafranil", "Athymil", "Brintellix", "Cymbalta", "Leponex", "Clopixol", "Aricept", "Ebixa",
    "Modopar", "Sinemet", "Méthadone", "Baclofène", "Aotal", "Espéral", "Voltarène", "Kétoprofène", "Lamaline",
    "Izalgi", "Topalgic", "Oxynorm", "Durogesic", "Humalog", "Novorapid", "Glucophage", "Diamicron", "Januvia",
    # More of the brands and common names met in care notes, so that the model learns the kind of word
    # rather than a short list (the held-out ones, by the same keyed hash, stay out of training).
    "Cortancyl", "Solupred", "Célestène", "Toplexil", "Hélicidine", "Clamoxyl", "Orelox", "Zithromax", "Josacine",
    "Oflocet", "Ciflox", "Monuril", "Bactrim", "Flagyl", "Fucidine", "Diprosone", "Daivobet", "Efient",
    "Brilique", "Sintrom", "Coumadine", "Kenzen", "Cozaar", "Aprovel", "Tareg", "Micardis", "Atacand", "Triatec",
    "Lodoz", "Tenormine", "Avlocardyl", "Sectral", "Cordarone", "Digoxine", "Lanzor", "Ogast", "Pariet",
    "Eupantol", "Inipomp", "Motilium", "Primpéran", "Vogalène", "Débridat", "Imodium", "Tiorfan", "Duphalac",
    "Microlax", "Normacol", "Transipeg", "Dulcolax", "Zymad", "Uvedose", "Dédrogyl", "Cacit", "Orocal",
    "Tardyferon", "Timoferol", "Speciafoldine", "Euthyrox", "Forxiga", "Jardiance", "Trulicity", "Ozempic",
    "Victoza", "Levemir", "Toujeo", "Tresiba", "Amarel", "Stagid", "Glucor", "Janumet", "Zocor", "Ezetrol",
    "Inegy", "Lipanthyl", "Fénofibrate", "Sertraline", "Fluoxétine", "Paroxétine", "Escitalopram", "Venlafaxine",
    "Mirtazapine", "Duloxétine", "Quétiapine", "Olanzapine", "Rispéridone", "Aripiprazole", "Halopéridol",
    "Cyamémazine", "Clozapine", "Lamotrigine", "Carbamazépine", "Lévétiracétam", "Prégabaline", "Gabapentine",
    "Neurontin", "Urbanyl", "Alprazolam", "Bromazépam", "Oxazépam", "Lorazépam", "Diazépam", "Zolpidem",
    "Zopiclone", "Hydroxyzine", "Mélatonine", "Circadin", "Noctamide", "Havlane", "Méprobamate", "Equanil",
    "Victan", "Lysanxia", "Tranxène", "Buspar", "Ixel", "Séropram", "Valdoxan", "Quitaxon", "Ludiomil",
    "Surmontil", "Tofranil", "Largactil", "Nozinan", "Dipipéron", "Xeroquel", "Orap", "Piportil", "Modécate",
    "Zypadhera", "Nicorette", "Niquitin", "Zyban", "Selincro", "Suboxone", "Buprénorphine", "Naloxone",
    "Nalscue", "Morphine", "Actiskenan", "Sevredol", "Moscontin", "Oxycontin", "Codoliprane", "Ixprim",
    "Zaldiar", "Acupan", "Néfopam", "Profénid", "Naprosyne", "Apranax", "Celebrex", "Feldène", "Colchimax",
    "Zyloric", "Adenuric", "Fosamax", "Actonel", "Prolia", "Forsteo", "Arixtra", "Fragmine", "Innohep",
    "Héparine", "Pradaxa", "Seretide", "Symbicort", "Spiriva", "Bricanyl", "Atrovent", "Flixotide", "Pulmicort",
    "Singulair", "Aerius", "Zyrtec", "Xyzall", "Clarityne", "Polaramine", "Humira", "Enbrel", "Méthotrexate",
    "Plaquenil", "Salazopyrine", "Pentasa", "Imurel", "Cellcept", "Tamoxifène", "Arimidex", "Femara",
    "Androcur", "Lutényl", "Lutéran", "Duphaston", "Utrogestan", "Provames", "Optimizette", "Minidril",
    "Norlevo", "Nexplanon", "Clomid", "Viagra", "Cialis", "Xatral", "Omix", "Avodart", "Vesicare", "Ditropan",
    "Toviaz", "Betmiga", "Humex", "Fervex", "Actifed", "Rhinadvil", "Maxilase", "Strepsils", "Lysopaïne",
    "Biafine", "Cicalfate", "Dermoval", "Pevaryl", "Lamisil", "Daktarin", "Mycoster", "Fungizone", "Triflucan",
    "Zovirax", "Valtrex", "Tamiflu", "Stromectol", "Fluvermal", "Vermox", "Malarone", "Nivaquine", "Truvada",
    "Biktarvy", "Genvoya", "Triumeq", "Descovy", "Epclusa", "Harvoni", "Viread", "Baraclude", "Quasym",
    "Medikinet", "Strattera", "Exelon", "Reminyl", "Stalevo", "Requip", "Sifrol", "Azilect", "Mantadix",
    "Artane", "Lepticur", "Akineton", "Liorésal", "Dantrium", "Décontractyl", "Coltramyl", "Miorel",
    "Thiocolchicoside", "Diclofénac", "Naproxène", "Aspirine", "Antadys", "Ponstyl", "Spagulax", "Eductyl",
    "Lactulose", "Macrogol", "Ercéfuryl", "Lactéol", "Bedelix", "Carbolevure", "Meteospasmyl", "Trimébutine",
    "Dompéridone", "Métoclopramide", "Ondansétron", "Zophren", "Ésoméprazole", "Oméprazole", "Pantoprazole",
    "Lansoprazole", "Maalox", "Rennie", "Phosphalugel", "Polysilane", "Carbosylane",
]

# Acronyms of benefits, diplomas, contracts and measures: words of the trade, not bodies.
ACRONYMS = [
    "CAP", "VAE", "RSA", "AAH", "APL", "PCH", "APA", "RQTH", "CMU", "AME", "CSS", "ALD", "AEMO", "AED", "OPP",
    "PPE", "PAI", "PPS", "DIPC", "TISF", "AESH", "ULIS", "SEGPA", "CDD", "CDI", "SMIC", "FSL", "ASPA", "ASS",
    "ARE", "AJPP", "AEEH", "ALS", "ALF", "CESU", "BEP", "BTS", "DEAS", "DEES", "DEME", "CESF", "PMR", "DALO",
    "SIAO", "IP", "MJAGBF", "MJPM", "AGBF", "ETP", "CHRS", "AVS", "PACS", "IVG", "RDV", "CV", "BAFA", "NIR",
]

# Clauses after a sentence-initial adverb or a capitalised word.
CLAUSES = [
    "la situation de la famille s'est stabilisée.", "{P1n} a repris contact avec le service.",
    "nous restons disponibles pour tout échange.", "l'enfant est scolarisé en CE2.",
    "le dossier a été transmis à {ORG}.", "aucune démarche n'a été engagée.", "{P1p} semble plus apaisé(e).",
    "la demande sera examinée en commission.", "le loyer n'est plus payé depuis deux mois.",
    "un rendez-vous est fixé le {DATE}.", "la mère reconnaît les difficultés.", "le suivi se poursuit à {VILLE}.",
    "il convient de maintenir la mesure.", "les ressources du foyer restent insuffisantes.",
    "{PRO} a rencontré la famille à domicile.", "le jeune adhère au projet proposé.",
]

ADVERB_PATTERNS = ["{W}, {C}", "{W} {C}", "{W}, {C} {W2} {C2}", "{W} : {C}"]
WORD_PATTERNS = [
    "{W}\n{C}", "{W} :\n{C}", "{U}\n{C}", "{W} et {w2}\n{C}", "{W} {w2} :\n{C}", "– {W} : {C}", "{W}. {C}",
    "{T}\n{C}",
]
LABEL_PATTERNS = ["{L} : {V}", "{U} : {V}", "{L} :\n{V}", "{L} - {V}", "{L}\t{V}", "{L} : {V}\n{L2} : {V2}"]
DRUG_PATTERNS = [
    "Traitement en cours : {D} {dose} matin et soir.", "Elle prend du {D} depuis trois semaines.",
    "Le médecin a prescrit du {D}.", "{D} {dose} : 1 comprimé le matin", "Arrêt du {D} depuis le {DATE}.",
    "{P1n} refuse de prendre son {D}.", "Ordonnance : {D} {dose}, {D2} {dose2}.", "{D} si douleur.",
]
ACRONYM_PATTERNS = [
    "Il perçoit le {A} depuis {DATE}.", "Demande d'{A} en cours.", "{P1n} prépare un {A}.",
    "Ouverture des droits {A} le {DATE}.", "{A} : en attente", "Le dossier {A} est complet.",
    "{A} et {A2} à réévaluer.", "Suivi {A} par {PRO}.",
]

# E-mail addresses made of a person's names: the rules find the whole address, so none of its pieces is a
# name for the model ("jean.dupont@orange.fr", "Nadia.BENSALAH@ccas-tulle.fr").
EMAIL_PATTERNS = [
    "Courriel : {E}", "Mail : {E}", "Adresse électronique : {E}", "{E}", "Merci d'écrire à {E} avant le {DATE}.",
    "De : {PRO} <{E}>", "Contact : {E} ou {TEL}", "{P1} ({E}) a transmis les pièces.", "Envoyé à {E} le {DATE}.",
]
EMAIL_DOMAINS = ["orange.fr", "gmail.com", "wanadoo.fr", "laposte.net", "free.fr", "hotmail.fr", "yahoo.fr", "sfr.fr",
                 "outlook.fr", "asso-solidarite.org"]

# Headings of documents and sections written in capitals (« COMPTE RENDU D'HOSPITALISATION », « 2. SITUATION
# FAMILIALE »), alone on their line or before a body or a person (« RAPPORT SOCIAL – Tribunal judiciaire de
# Tulle »): words of the dictionary and form labels, never names, however capitalised.
HEADING_KINDS = [
    "RAPPORT", "FICHE", "COMPTE RENDU", "NOTE", "DEMANDE", "ATTESTATION", "PROCÈS-VERBAL", "SYNTHÈSE", "ÉVALUATION",
    "BILAN", "NOTIFICATION", "COURRIER", "PROJET", "CONTRAT", "CONVENTION", "DÉCISION", "FORMULAIRE", "RELEVÉ",
    "AVIS", "CERTIFICAT", "DOSSIER", "SIGNALEMENT", "INFORMATION", "PLAN", "RÉUNION", "ENTRETIEN", "MESURE",
]
HEADING_PATTERNS = ["{H}\n{C}", "{H}\n\n{C}", "{H}\n{L} : {V}", "{n}. {H}\n{C}", "{H} :\n{C}", "— {H} —\n{C}",
                    "{H} – {ORG}\n{C}", "{H} – {P1n}\n{C}", "{H} - {TRIBUNAL}\n{L} : {V}"]
# Services and institutions named by their kind alone, with no name or place that makes them one body
# (« l'école », « le service de gériatrie », « Direction de l'enfance »): O, where the same words followed by
# a place or a name are an ORG.
GENERIC_BODIES = [
    "l'école", "le collège", "le lycée", "le service", "le tribunal", "la direction", "le service social",
    "le service de gériatrie", "le service des urgences", "le service de pédiatrie", "la mairie", "la préfecture",
    "l'hôpital", "la cour", "le conseil", "la commission", "l'université", "le foyer", "le centre de loisirs",
    "la crèche", "le centre social", "l'association", "le département", "l'établissement", "la prison",
    "le commissariat", "le service social de secteur", "la maison d'arrêt", "la direction de l'enfance",
    "le pôle enfance", "le service éducatif", "la cellule de recueil", "le bureau d'aide sociale", "l'équipe mobile",
    "le service de psychiatrie", "la direction générale", "le parquet", "le cabinet du juge", "la polyclinique",
]
GENERIC_PATTERNS = [
    "{G} a été informé(e) de la situation de {P1n}.", "Selon {g}, {P1p} ne s'est pas présenté(e).",
    "Un courrier a été adressé par {g} le {DATE}.", "{G} propose un rendez-vous le {DATE} à {HEURE}.",
    "{P1} a été orienté(e) par {g}.", "{B}\n{C}", "{B} : {C}", "{G} reste disponible pour tout échange.",
    "La demande a été transmise par {g} à {ORG}.",
]
# People named by their role or their tie to the family alone, however capitalised (« Madame la Juge des
# enfants », « Maman », « la Conseillère en insertion professionnelle », « Je soussigné(e) »): O. A name that
# follows keeps its own label. Training only: the fixed evaluation list does not hold them.
ROLES = [
    "Madame la Juge des enfants", "Monsieur le Juge des enfants", "la Juge", "le Juge", "Madame la Juge",
    "Monsieur le Président", "Madame la Présidente", "Madame la Directrice", "Monsieur le Directeur",
    "le Procureur de la République", "Madame la Procureure", "la Conseillère en insertion professionnelle",
    "le Conseiller principal d'éducation", "la Conseillère", "le Conseiller", "la Référente", "le Référent",
    "l'Éducatrice spécialisée", "l'Éducateur", "l'Assistante sociale", "l'Assistant de service social",
    "la Psychologue", "le Psychiatre", "l'Infirmière", "le Médecin traitant", "la Tutrice", "le Curateur",
    "la Mandataire judiciaire", "le Chef de service", "la Cheffe de service", "la Secrétaire", "l'Auxiliaire de vie",
    "Maman", "Papa", "la maman", "le papa", "la Mère", "le Père", "Mère", "Père", "la mère", "le père",
    "le neveu", "la nièce", "la grand-mère", "le grand-père", "Mamie", "Papi", "le beau-père", "la belle-mère",
    "le demi-frère", "la sœur aînée", "le frère cadet", "la tante", "l'oncle", "le cousin", "la fratrie",
    "la mineure", "le mineur", "Mineur", "Mineure", "l'enfant", "le jeune", "la jeune fille", "l'usager",
    "la résidente", "le résident", "la bénéficiaire", "le requérant", "la requérante", "le Tiers digne de confiance",
    "Je soussigné(e)", "Je soussignée", "Je soussigné", "Madame, Monsieur", "Chère Madame", "Cher confrère",
]
ROLE_PATTERNS = [
    "{R} a été informé(e) de la situation.", "{R} :\n{C}", "Selon {r}, {C}", "Nouvelles de {r} : {C}",
    "{R}, {C}", "{R} {PRO}, atteste que {C}", "Copie à {r}.", "{R} souhaite rencontrer {P1n} le {DATE}.",
    "Entretien avec {r} et {P1p}.", "{R} ({P1p}) : {C}", "{R} : {P2}",
]
# The trade's acronyms of professions, kinds of establishment and commissions, used for the kind alone (« une
# orientation en IME », « l'IDE est passée », « notification de la CDAPH »): O; the same kind followed by a name
# or a place (« IME Les Tilleuls », « MDPH de l'Aude ») is a body. Training only; none of them is in ACRONYMS, whose
# held-out part is evaluated.
SECTOR_ACRONYMS = [
    "IDE", "AS", "AES", "AMP", "ASH", "ES", "ME", "EJE", "CPE", "IDEC", "MJIE", "IOE",
    "IME", "ITEP", "ESAT", "SESSAD", "EHPAD", "FAM", "MAS", "MECS", "CMP", "CMPP", "CAMSP", "CDAPH",
    "SAVS", "SAMSAH", "SSIAD", "USLD", "EMPP", "SAU", "CRIP", "UEMA", "RASED",
]
SECTOR_PATTERNS = [
    "Renouvellement de l'orientation en {A}.", "Admission en {A} à prévoir.", "Notification de la {A} reçue.",
    "Passage {A} ce matin : {C}", "{A} : chute signalée ce matin.", "Demande d'orientation {A} déposée le {DATE}.",
    "Avis {A} : favorable.", "{A} : à contacter", "Liste d'attente {A} et {A2}.", "Relais {A} envisagé.",
    "{P1n} est accompagné(e) en {A} depuis {DATE}.", "Mesure {A} ordonnée le {DATE}.",
]
# Verbs that open a line or a sentence: infinitives of the dictionary (« Prévoir un rendez-vous »), past
# participles of its first-group verbs (« Hospitalisée le … », « Orienté par … ») and these requests and
# openings, however capitalised: O. Training only.
REQUESTS = [
    "Pourriez-vous", "Pouvez-vous", "Pourrais-tu", "Peux-tu", "Voulez-vous", "Voudriez-vous", "Auriez-vous",
    "Avez-vous", "Souhaitez-vous", "Merci de", "Veuillez", "Pensez à", "Penser à", "N'hésitez pas à",
    "Je vous remercie de", "Est-il possible de", "Serait-il possible de", "Je vous prie de", "Prière de",
]
BIRTH_LABELS = ["Né(e) le", "Né le", "Née le", "Né(e) le :", "Née le :"]
VERB_PATTERNS = [
    "{I} {P1n} avant le {DATE}.", "{I} le dossier avec {PRO}.", "{I} :\n{C}", "– {I} la demande de {P1p}",
    "{Q} {i} le dossier de {P1n} ?", "{Q} nous transmettre les pièces avant le {DATE} ?", "{Q} rappeler {PRO} ?",
    "{A} le {DATE} : {C}", "{A} par {PRO}.", "{A} à {VILLE} le {DATE}.", "{A}\n{C}", "{A} depuis le {DATE}.",
    "{N} {DATE2}", "{N} {DATE2} à {VILLE}", "{P1}\n{N} {DATE2}", "{I} {ORG} pour {i} la situation.",
]
# Quick notes: lower case, abbreviations, accents often left out; the words of the dictionary in them are O.
NOTE_WORDS = ["rdv", "tel", "tél", "pb", "ras", "ok", "vad", "cr", "svp", "cf", "urgent", "demain", "ce matin",
              "cet aprem", "lundi", "semaine pro", "à voir", "a voir", "à revoir", "a prevoir", "vu", "fait"]
NOTE_PATTERNS = [
    "{n} {n2} ce matin, {v} {P1n}", "{k} {n} demain {HEURE} avec {P1n}", "{n} + {n2} : {v} lundi",
    "appel de {P1p} : {n} {a}, {v} la semaine prochaine", "{a} ce jour, {n} a {v}", "{k}. {n} {k2}, {n2} a revoir",
    "{p} le {DATE}, {n} {a}", "{n} {a} - {k} {n2}\n{v} {n3}", "{P1p} {p}, {n} {a}. {k2}", "{k} {ORG} : {n} {a}",
    "{n}\n{n2} {a}\n{k}", "{v} {n} et {n2} ({k})",
]
EVAL_PATTERNS = {
    "adverbe": ["{W}, {P1n} ne s'est pas présenté(e) au rendez-vous.", "{W} la famille a quitté le logement.",
                "{W}, aucune solution n'a été trouvée."],
    "mot": ["{W}\nLa famille a été reçue au service.", "{W} :\nRien à signaler.", "{U}\nSuivi en cours."],
    "etiquette": ["{L} : {V}"],
    "medicament": ["Sous {D} depuis un mois.", "Il a oublié son {D} hier soir.", "{D} {dose} le soir.",
                   "Renouvellement du {D} par le médecin traitant.", "Pas de {D} depuis son retour."],
    "sigle": ["Le {A} a été suspendu.", "Bilan {A} prévu le {DATE}.", "Versement du {A} interrompu.",
              "{A} : dossier à déposer.", "Sans {A} à ce jour."],
}
# How many items of each kind the fixed list holds (as many as the held-out words allow, distinct texts).
EVAL_QUOTAS = {"adverbe": 170, "mot": 230, "etiquette": 60, "medicament": 50, "sigle": 30}


def _dose(rng):
    return rng.choice(["1 mg", "5 mg", "10 mg", "20 mg", "50 mg", "100 mg", "500 mg", "1 g", "2,5 mg"])


def _split(values, salt):
    values = sorted(set(values))
    return ([v for v in values if not corpus.held_out(v, salt)], [v for v in values if corpus.held_out(v, salt)])


def _names(lists):
    """Every first name, surname and commune, of training and held out: never a hard negative."""
    names = {n for n, _ in lists["train"]["first"]} | {n for n, _ in lists["heldout"]["first"]}
    names |= set(lists["train"]["last"]) | set(lists["heldout"]["last"])
    names |= {t for t, _ in lists["train"]["towns"]} | {t for t, _ in lists["heldout"]["towns"]}
    return names


def _dictionary():
    """(lemma, its line) of every dictionary entry written in lower-case letters, four or more."""
    with open(corpus.HUNSPELL_DIC, encoding="utf-8") as f:
        for line in f:
            head = line.split(" ", 1)[0].split("/")[0]
            if re.fullmatch(r"[a-zàâäçéèêëîïôöùûüÿœæ-]{4,}", head):
                yield head, line


def load_words(lists):
    """Capitalised forms of dictionary adverbs, adjectives and nouns that are never names or communes."""
    names = _names(lists)
    adverbs, words = set(), set()
    for head, line in _dictionary():
        cap = head[0].upper() + head[1:]
        if cap in names:
            continue
        if "po:adv" in line:
            adverbs.add(cap)
        elif "po:adj" in line or "po:nom" in line:
            words.add(cap)
    return sorted(adverbs), sorted(words)


def load_verbs(lists):
    """Infinitives of the dictionary's verbs and the past participles of its first-group verbs (all four forms),
    capitalised, never names or communes."""
    names = _names(lists)
    infinitives, participles = set(), set()
    for head, line in _dictionary():
        if "po:v" not in line:
            continue
        forms = [head]
        if "po:v1" in line and head.endswith("er"):
            stem = head[:-2] + "é"
            forms += [stem, stem + "e", stem + "s", stem + "es"]
        for i, w in enumerate(forms):
            cap = w[0].upper() + w[1:]
            if cap not in names:
                (infinitives if i == 0 else participles).add(cap)
    return sorted(infinitives), sorted(participles)


def _plain(word):
    """The word without its accents, as a quick note often writes it."""
    return unicodedata.normalize("NFC", "".join(c for c in unicodedata.normalize("NFD", word)
                                                if unicodedata.category(c) != "Mn"))


def _ascii(word):
    """The word as a mailbox writes it: no accents, no spaces or apostrophes."""
    return re.sub(r"[^A-Za-z0-9-]", "", _plain(word))


def email_address(rng, first, last, town):
    """An address built from a first name, a surname and a commune, in the shapes people and services use."""
    f, l = _ascii(first), _ascii(last)
    if not f or not l:
        f, l = f or "contact", l or "service"
    case = rng.random()
    if case < 0.6:
        f, l = f.lower(), l.lower()
    elif case < 0.75:
        l = l.upper()
    local = rng.choice([f"{f}.{l}", f"{f[0]}.{l}", f"{f}{l}", f"{l}.{f}", f"{f}-{l}", f"{f}_{l}",
                        f"{f}.{l}{rng.randint(1, 99)}", f"{l}{rng.randint(1, 99)}", f"{f[0]}{l}"])
    t = _ascii(town).lower()
    domain = rng.choice(EMAIL_DOMAINS) if rng.random() < 0.7 or not t else \
        rng.choice([f"ccas-{t}.fr", f"mairie-{t}.fr", f"ville-{t}.fr", f"{t}.fr"])
    return f"{local}@{domain}"


class Negatives:
    def __init__(self, lists, part):
        adverbs, words = load_words(lists)
        pick = 0 if part == "train" else 1
        self.adverbs = _split(adverbs, "adverbe")[pick]
        self.words = _split(words, "mot")[pick]
        self.labels = _split(FORM_LABELS, "etiquette")[pick]
        self.drugs = _split(DRUGS, "medicament")[pick]
        self.acronyms = _split(ACRONYMS, "sigle")[pick]
        infinitives, participles = load_verbs(lists)
        self.infinitives = _split(infinitives, "infinitif")[pick]
        self.participles = _split(participles, "participe")[pick]
        self.first = [n for n, _ in lists[part]["first"]]
        self.last = list(lists[part]["last"])
        self.towns = [t for t, _ in lists[part]["towns"]]
        self.part = part

    def _text(self, rng, kind, pattern):
        """The pattern with its hard-negative words put in; (pattern, char span of the first word)."""
        first = None
        out = pattern

        def put(key, value):
            nonlocal out, first
            i = out.find(key)
            if i < 0:
                return
            if first is None or i < first[0]:
                first = (i, value)
            out = out[:i] + value.replace("{", "(").replace("}", ")") + out[i + len(key):]

        if kind == "etiquette":
            lab = rng.choice(self.labels)
            put("{L}", lab)
            put("{U}", lab.upper())
            value = rng.choice(LABEL_VALUES.get(lab, FREE_VALUES) + FREE_VALUES[:2])
            lab2 = rng.choice(self.labels)
            put("{L2}", lab2)
            out = out.replace("{V}", value).replace("{V2}", rng.choice(LABEL_VALUES.get(lab2, FREE_VALUES)))
        elif kind == "adverbe":
            put("{W}", rng.choice(self.adverbs))
            put("{W2}", rng.choice(self.adverbs).lower())
        elif kind == "mot":
            w = rng.choice(self.words)
            put("{W}", w)
            put("{U}", w.upper())
            put("{T}", f"{w} {rng.choice(self.words)}")
            put("{w2}", rng.choice(self.words).lower())
        elif kind == "medicament":
            put("{D}", rng.choice(self.drugs))
            put("{D2}", rng.choice(self.drugs))
            out = out.replace("{dose}", _dose(rng)).replace("{dose2}", _dose(rng))
        elif kind == "sigle":
            put("{A}", rng.choice(self.acronyms))
            put("{A2}", rng.choice(self.acronyms))
        elif kind == "titre":
            put("{H}", self.heading(rng))
            lab = rng.choice(self.labels)
            out = out.replace("{L}", lab).replace("{V}", rng.choice(LABEL_VALUES.get(lab, FREE_VALUES)))
            out = out.replace("{n}", str(rng.randint(1, 9)))
        elif kind == "generique":
            g = rng.choice(GENERIC_BODIES)
            if rng.random() < 0.3:
                g += rng.choice([" de secteur", " compétent", " concerné", " du quartier", " de proximité"])
            bare = re.sub(r"^(l'|le |la )", "", g)
            put("{G}", g[0].upper() + g[1:])
            put("{g}", g)
            put("{B}", bare[0].upper() + bare[1:])
        elif kind == "role":
            r = rng.choice(ROLES)
            put("{R}", r[0].upper() + r[1:])
            put("{r}", r)
        elif kind == "metier":
            put("{A}", rng.choice(SECTOR_ACRONYMS))
            put("{A2}", rng.choice(SECTOR_ACRONYMS))
        elif kind == "verbe":
            put("{I}", rng.choice(self.infinitives))
            put("{Q}", rng.choice(REQUESTS))
            put("{A}", rng.choice(self.participles))
            put("{N}", rng.choice(BIRTH_LABELS))
            put("{i}", rng.choice(self.infinitives).lower())
        elif kind == "note":
            def low(values):
                w = rng.choice(values).lower()
                return _plain(w) if rng.random() < 0.4 else w

            for key, values in (("{n}", self.words), ("{n2}", self.words), ("{n3}", self.words),
                                ("{a}", self.words + self.participles), ("{v}", self.infinitives),
                                ("{p}", self.participles), ("{k}", NOTE_WORDS), ("{k2}", NOTE_WORDS)):
                put(key, low(values))
        elif kind == "courriel":
            put("{E}", email_address(rng, rng.choice(self.first), rng.choice(self.last), rng.choice(self.towns)))
        out = out.replace("{C}", rng.choice(CLAUSES)).replace("{C2}", rng.choice(CLAUSES))
        return out, first

    def heading(self, rng):
        """A heading in capitals: a kind of document with its object, or form labels and words."""
        def word():
            return rng.choice(self.words).upper()

        if rng.random() < 0.6:
            out = rng.choice(HEADING_KINDS)
            link = rng.choice(["DE ", "DU ", "DES ", "DE LA ", "D'", "", "DE L'"])
            obj = word()
            if link in ("D'", "DE L'") and not re.match(r"[AEIOUYÉÈÊÂÎÔH]", obj):
                link = "DE "
            out += f" {link}{obj}"
        else:
            out = rng.choice(self.labels).upper()
            if rng.random() < 0.5:
                out += f" {word()}"
        if rng.random() < 0.3:
            out += f" {rng.choice(['ET', 'DE', 'DU', 'EN', 'À'])} {word()}"
        return out

    def example(self, rng, filler):
        """One training text: a hard negative among entities filled by filler."""
        kind = rng.choices(["etiquette", "adverbe", "mot", "medicament", "sigle", "courriel", "titre", "generique",
                            "role", "metier", "verbe", "note"],
                           [0.23, 0.16, 0.2, 0.09, 0.1, 0.08, 0.14, 0.14, 0.1, 0.08, 0.06, 0.06])[0]
        table = {"etiquette": LABEL_PATTERNS, "adverbe": ADVERB_PATTERNS, "mot": WORD_PATTERNS,
                 "medicament": DRUG_PATTERNS, "sigle": ACRONYM_PATTERNS, "courriel": EMAIL_PATTERNS,
                 "titre": HEADING_PATTERNS, "generique": GENERIC_PATTERNS, "role": ROLE_PATTERNS,
                 "metier": SECTOR_PATTERNS, "verbe": VERB_PATTERNS, "note": NOTE_PATTERNS}[kind]
        pattern, _ = self._text(rng, kind, rng.choice(table))
        return filler.fill(pattern)

    def eval_items(self, rng, filler):
        """The fixed evaluation items: (text, char start, char end, kind) of a word that must stay O."""
        items = []
        seen = set()
        for kind, quota in EVAL_QUOTAS.items():
            count = 0
            for _ in range(quota * 50):
                if count == quota:
                    break
                pattern, (start, word) = self._text(rng, kind, rng.choice(EVAL_PATTERNS[kind]))
                # The word is the first thing put in, so filling the slots after it does not move it.
                text, _ = filler.fill(pattern)
                if text[start:start + len(word)] != word or text in seen:
                    continue
                seen.add(text)
                items.append({"text": text, "start": start, "end": start + len(word), "kind": kind})
                count += 1
        return items


def write_eval_list(seed=20261216):
    lists, _ = corpus.load_lists()
    neg = Negatives(lists, "heldout")
    filler = corpus.Filler(random.Random(seed + 1), lists["heldout"])
    items = neg.eval_items(random.Random(seed), filler)
    with open(EVAL_PATH, "w", encoding="utf-8") as f:
        for it in items:
            f.write(json.dumps(it, ensure_ascii=False) + "\n")
    return items


def read_eval_list():
    with open(EVAL_PATH, encoding="utf-8") as f:
        return [json.loads(line) for line in f if line.strip()]


if __name__ == "__main__":
    items = write_eval_list()
    print(f"{len(items)} non-entités écrites dans {EVAL_PATH}")
