"""Templates of social-sector writing: case notes, letters, reports, reports of concern, e-mails.

Slots, replaced by generate.py:
  {P1} {P2} {P3}      a person (form drawn per occurrence: first and last name,
                      civility and surname, upper-case surname, ...) -> PER
  {P1p} {P2p} {P3p}   the same person's first name alone               -> PER
  {P1n} {P2n} {P3n}   the same person's civility and surname           -> PER
  {P1n_nom}           the same person's surname alone                  -> PER
  {E1} {E2}           a child (first name, sometimes with the surname)  -> PER
  {PRO}               a professional (civility, name)                   -> PER
  {ORG} {ORG2}        any organisation                                  -> ORG
  {ASSO} {ETAB} {INST} {HOPITAL} {ECOLE} {TRIBUNAL} {CD} {CCAS} {CAF} {JURIDICTION} {ADMIN} {PARTI}
                      organisations of one kind                         -> ORG
  {LOC} {LOC2}        a commune (sometimes a département or a region)   -> LOC
  {VILLE}             a commune                                         -> LOC
  {ADRESSE}           street address with postcode and commune (commune -> LOC)
  {DATE} {DATE2} {HEURE} {AGE} {TEL} {MAIL} {NUM} {NIR} {MONTANT} {DUREE}
                      values the model must leave alone                 -> O
"""

HEADERS = [
    "Compte rendu d'entretien du {DATE}\nRédigé par {PRO}, {METIER}, {ORG}.",
    "NOTE SOCIALE\nDossier n° {NUM}\nPersonne accompagnée : {P1}\nRéférent : {PRO}",
    "{ORG}\n{ADRESSE}\nTél. : {TEL}\n\n{VILLE}, le {DATE}",
    "Objet : demande d'aide financière pour {P1}\nDossier suivi par {PRO}",
    "Rapport d'évaluation sociale – {P1}\nService : {ORG}",
    "Synthèse de la réunion de concertation du {DATE} à {HEURE}",
    "Information préoccupante concernant l'enfant {E1}, né(e) le {DATE2}",
    "De : {PRO}\nÀ : équipe éducative de {ETAB}\nObjet : point de situation {P1n}",
    "Fiche de liaison {ETAB} → {HOPITAL}",
    "Projet personnalisé d'accompagnement de {P1}, {AGE}, résidant à {LOC}",
    "Madame, Monsieur,",
    "Bonjour {P2p},",
    "Chère {P1n},",
    "À l'attention de {PRO}, {METIER} au {INST}",
    "Visite à domicile du {DATE} chez {P1}, {ADRESSE}.",
    "Journal de bord – {ETAB} – semaine du {DATE}",
]

BODIES = [
    # Situation and family
    "{P1} est né(e) le {DATE2} à {LOC} et vit actuellement à {VILLE} avec ses deux enfants, {E1} et {E2}.",
    "{P1n} est connu(e) du service depuis {DATE2} ; la situation a été orientée par {CCAS}.",
    "Le couple {P1n_nom} réside au {ADRESSE} depuis trois ans.",
    "La famille a quitté {LOC} pour s'installer à {LOC2} en raison de difficultés de logement.",
    "{P1p} nous indique que son ex-conjoint, {P2}, ne verse plus la pension alimentaire depuis {DATE}.",
    "Le père de l'enfant, {P2}, vit à {LOC} et n'a plus de contact avec la famille.",
    "{P1n} a trois enfants : {E1} ({AGE}), {E2} et un nourrisson.",
    "{P1} est hébergé(e) chez sa sœur, {P3}, dans un appartement de deux pièces à {VILLE}.",
    "Sa mère, {P3}, est résidente de {ETAB} depuis {DATE2}.",
    "Le couple s'est séparé en {DATE2} ; {P2p} est resté(e) dans le logement familial de {VILLE}.",
    "{P1p} a grandi à {LOC} puis a travaillé plusieurs années à {LOC2} comme aide-soignant(e).",
    "L'enfant {E1} est scolarisé(e) à {ECOLE} en classe de CE2.",
    "{E1} est accueilli(e) chaque mercredi au centre de loisirs de {VILLE}.",
    # Interviews
    "Lors de l'entretien du {DATE}, {P1} était accompagné(e) de {P2}, son fils.",
    "J'ai reçu {P1n} au bureau de {ORG} le {DATE} à {HEURE}.",
    "{P1p} explique avoir été licencié(e) par son employeur, {ORG2}, en {DATE2}.",
    "L'entretien s'est déroulé en présence de {PRO}, interprète mandaté par {ASSO}.",
    "{P1n} se montre coopérant(e) et souhaite reprendre contact avec {P2}.",
    "{P1p} dit ne plus supporter les visites de son voisin, {P3}, qui l'insulte régulièrement.",
    "Au cours de l'échange téléphonique du {DATE}, {P2} a confirmé sa présence au rendez-vous.",
    "{P1} a manqué les deux derniers rendez-vous fixés par {PRO}.",
    "Selon {P1p}, sa fille {E1} refuse de se rendre au collège depuis la rentrée.",
    "Je me suis entretenu(e) avec {PRO}, médecin traitant de {P1n}, qui confirme une perte d'autonomie.",
    # Health and disability
    "{P1} est suivi(e) par le centre médico-psychologique de {VILLE}.",
    "Une hospitalisation a eu lieu au {HOPITAL} du {DATE} au {DATE2}.",
    "Le dossier de demande de prestation de compensation a été déposé à la {INST} le {DATE}.",
    "{P1n} bénéficie d'une orientation vers {ETAB} notifiée par la {INST}.",
    "{PRO}, psychologue à {ETAB}, propose un suivi hebdomadaire pour {E1}.",
    "Le service de soins infirmiers à domicile de {ORG} intervient deux fois par jour chez {P1n}.",
    "À sa sortie du {HOPITAL}, {P1p} a été orienté(e) vers {ETAB} pour une convalescence.",
    "L'infirmière coordinatrice de {ETAB}, {PRO}, signale des chutes répétées.",
    "{P1} souhaite entrer à {ETAB}, proche du domicile de sa fille à {LOC}.",
    # Money and rights
    "{P1n} perçoit le revenu de solidarité active versé par la {CAF} pour un montant de {MONTANT}.",
    "Une demande d'aide exceptionnelle de {MONTANT} a été adressée au {CCAS}.",
    "Le loyer de {MONTANT} est réglé directement au bailleur, {ORG}, par l'allocation logement.",
    "Un dossier de surendettement a été déposé auprès de la Banque de France à {VILLE}.",
    "{P1p} a été aidé(e) par {PRO} pour constituer son dossier auprès de {INST}.",
    "La {CAF} a suspendu les prestations de {P1n} dans l'attente de justificatifs.",
    "Le numéro de sécurité sociale de {P1} est le {NIR}.",
    "{P1} s'est inscrit(e) à {ORG} et suit un atelier de recherche d'emploi à {VILLE}.",
    "Une mesure d'accompagnement social personnalisé est en cours avec {ASSO}.",
    "{P1n} doit {MONTANT} de loyers impayés à {ORG}.",
    "La facture d'électricité de {MONTANT} a été prise en charge par le fonds de solidarité de {CD}.",
    # Justice and protection
    "Le juge des enfants du {TRIBUNAL} a ordonné une mesure d'assistance éducative le {DATE}.",
    "Une mesure de curatelle renforcée a été prononcée par le {TRIBUNAL} au profit de {P1}.",
    "{P2} a été désigné(e) tuteur par le juge des contentieux de la protection de {VILLE}.",
    "Une information préoccupante a été transmise à la cellule de {CD} le {DATE}.",
    "{E1} a été confié(e) au service de l'aide sociale à l'enfance de {CD}.",
    "L'avocat de {P1n}, {PRO}, a sollicité un report de l'audience.",
    "{P1p} a déposé plainte au commissariat de {VILLE} contre {P2}.",
    "Le mandataire judiciaire de {ASSO}, {PRO}, gère désormais les comptes de {P1n}.",
    "Une ordonnance de protection a été délivrée par le {TRIBUNAL} en faveur de {P1}.",
    "Par un jugement du {DATE}, {JURIDICTION} a condamné {P2} à six mois d'emprisonnement avec sursis.",
    "{P1} a formé un recours devant {JURIDICTION} le {DATE}.",
    "L'affaire a été renvoyée devant {JURIDICTION}, qui a statué le {DATE2}.",
    "Le recours de {P1n} a été rejeté par {JURIDICTION} le {DATE}.",
    "Le procureur près {JURIDICTION} a ouvert une enquête contre {P2}.",
    "Le {DATE}, {P2} a été placé(e) en garde à vue par {ADMIN}.",
    "Selon {ADMIN}, {P1p} ne s'est pas présenté(e) à la convocation du {DATE}.",
    "Un courrier a été adressé par {ADMIN} à {P1n} le {DATE}.",
    "{P1p} a été convoqué(e) par {ADMIN} pour une audition le {DATE}.",
    "{P1} a été transféré(e) vers {ADMIN} le {DATE}, puis libéré(e) le {DATE2}.",
    "Le certificat établi par {ADMIN} fait état de blessures de {E1}.",
    "{P2} serait membre du parti {PARTI} depuis {DATE2}.",
    "{P1p} a été accusé(e) d'appartenir à l'organisation illégale {PARTI}.",
    "Le syndicat {PARTI} a soutenu la demande de {P1n} auprès de {ORG}.",
    "Les grands-parents, {P2} et {P3}, demandent un droit de visite pour {E1}.",
    # Housing
    "{P1} occupe un logement social de {ORG} situé {ADRESSE}.",
    "Une demande de logement a été enregistrée à {VILLE} sous le numéro {NUM}.",
    "{P1n} est hébergé(e) au centre d'hébergement d'urgence de {ASSO} à {LOC}.",
    "La commission de médiation de {LOC} a reconnu {P1} prioritaire au titre du droit au logement opposable.",
    "Une visite du logement par {PRO}, technicien de {ORG}, est prévue le {DATE}.",
    "Le bailleur, {P2}, a délivré un commandement de quitter les lieux le {DATE}.",
    "{P1p} souhaite quitter {VILLE} pour se rapprocher de sa famille à {LOC}.",
    # Education and youth
    "{E1} est suivi(e) par le service d'éducation spéciale et de soins à domicile de {ASSO}.",
    "La directrice de {ECOLE}, {PRO}, nous a alertés sur de nombreuses absences.",
    "{E2} sera accueilli(e) à {ETAB} à compter du {DATE}.",
    "Le jeune {E1}, {AGE}, est accompagné par la {INST} pour un contrat d'apprentissage.",
    "{E1} a intégré un CAP au lycée professionnel de {VILLE} en septembre.",
    "Un contrat jeune majeur a été signé avec {CD} pour {E1}.",
    "L'éducateur référent, {PRO}, rencontre {E1} chaque semaine au foyer de {LOC}.",
    # Coordination
    "Une réunion de synthèse réunira {ORG}, {ORG2} et {PRO} le {DATE} à {HEURE}.",
    "Étaient présents : {PRO} ({ORG}), {P2} ({ORG2}) et {P3}.",
    "Le relais a été pris par {ASSO} à {LOC} après le déménagement de la famille.",
    "{PRO}, assistante sociale de secteur à {VILLE}, reste la référente de la famille.",
    "Je vous remercie de bien vouloir transmettre ce dossier à {PRO}, chef de service de {ORG}.",
    "Une copie de ce rapport est adressée à {CD} et au {CCAS}.",
    "Contact : {PRO}, {TEL}, {MAIL}.",
    "Pour toute information, vous pouvez joindre {ORG} au {TEL}.",
    "Le dossier a été présenté en commission à {LOC} le {DATE} par {PRO}.",
    "{ORG} et {ASSO} ont signé une convention de partenariat à {VILLE}.",
    "La plateforme de coordination de {LOC} a été saisie par {P2}, aidant(e) de {P1n}.",
    # Observations and evaluation
    "{P1p} semble épuisé(e) et dit ne plus pouvoir s'occuper seul(e) de son père, {P2}.",
    "Aucun élément de danger n'a été constaté lors de la visite du {DATE}.",
    "Le logement est propre mais très encombré ; {P1n} refuse toute aide ménagère.",
    "{P1p} exprime le souhait de rester à domicile à {VILLE} le plus longtemps possible.",
    "Les relations entre {P1p} et sa fille {P3p} se sont nettement apaisées.",
    "Des bleus ont été observés sur les bras de {E1} par le personnel de {ECOLE}.",
    "{P1n} ne parle pas français ; un interprète de {ASSO} sera présent.",
    "{P2} s'est présenté(e) alcoolisé(e) à l'accueil de {ORG} le {DATE}.",
    "Le projet de {P1p} est de retrouver un emploi dans la restauration à {LOC}.",
    "Malgré nos relances, {P2} n'a pas donné suite à nos courriers.",
    "Les objectifs fixés en {DATE2} avec {P1n} sont partiellement atteints.",
    # Letters
    "J'ai l'honneur de solliciter pour {P1} une aide au titre du fonds d'aide aux jeunes.",
    "Par la présente, je vous informe que {P1n} a été admis(e) au sein de {ETAB}.",
    "Nous accusons réception de votre courrier du {DATE} concernant {P1}.",
    "Je vous prie de trouver ci-joint le rapport social concernant {P1} et sa famille.",
    "Suite à notre entretien téléphonique, je vous confirme le rendez-vous du {DATE} à {HEURE} au {ADRESSE}.",
    "Nous vous informons que la demande de {P1n} a été transmise au {CCAS}.",
    "Vous voudrez bien vous présenter muni(e) de vos justificatifs à l'accueil de {ORG}.",
    "Je reste à votre disposition pour tout renseignement complémentaire.",
    "La commission d'attribution de {ORG} se réunira le {DATE} à {LOC}.",
    # E-mails and notes
    "Bonjour, {P1n} a appelé ce matin, elle demande que {PRO} la rappelle au {TEL}.",
    "Pour info : {P1p} sera absent(e) jusqu'au {DATE}, hospitalisation à {HOPITAL}.",
    "RDV pris avec {PRO} ({ORG}) le {DATE} à {HEURE} pour {P1n}.",
    "Merci de noter le nouveau numéro de {P1p} : {TEL}.",
    "Appel de {P2}, fille de {P1n}, inquiète car sa mère ne répond plus.",
    "Transmis à {PRO} pour suite à donner. Dossier {NUM}.",
    "{P1} sortira de {ETAB} le {DATE} et retournera vivre à {VILLE}.",
    "Mise à jour : la {CAF} a débloqué le versement de {MONTANT} pour {P1n}.",
    # A family named by its surname alone, and names in quotes (reported speech, nicknames)
    "La famille {P1n_nom} est connue du service depuis {DATE2}.",
    "Visite à domicile chez les {P1n_nom} le {DATE} : le logement est encombré.",
    "Les {P1n_nom} ont quitté {VILLE} au printemps.",
    "La fratrie {P1n_nom} est accueillie à {ETAB} depuis {DATE2}.",
    "Les enfants {P1n_nom} sont scolarisés à {ECOLE}.",
    "Famille {P1n_nom} : point sur la situation avec {PRO}.",
    "Rencontre avec la famille {P1n_nom} et {PRO} le {DATE}.",
    "{E1} dit que \"{P2p}\" crie tout le temps à la maison.",
    "{P1p} appelle son compagnon \"{P2p}\" et dit le craindre.",
    "{P1n} cite \"{P3}\" comme personne de confiance.",
    "{E1} nous a dit : \"{P2p} me tape quand maman n'est pas là.\"",
    "Le petit {E1} pleure beaucoup depuis le départ de {P2p}.",
]

CLOSINGS = [
    "Je vous prie d'agréer, Madame, Monsieur, l'expression de mes salutations distinguées.\n{PRO}\n{METIER}",
    "Fait à {VILLE}, le {DATE}.\n{PRO}",
    "Cordialement,\n{PRO}\n{ORG}\n{TEL}",
    "Bien à vous,\n{PRO}",
    "Prochain rendez-vous : {DATE} à {HEURE}.",
    "Rédigé par {PRO}, {METIER}, le {DATE}.",
    "Signature du responsable de service : {PRO}",
    "Diffusion : {CD}, {ORG}, dossier de {P1}.",
]

METIERS = [
    "assistante sociale", "assistant de service social", "éducatrice spécialisée", "éducateur spécialisé",
    "conseillère en économie sociale et familiale", "chef de service", "psychologue", "infirmière coordinatrice",
    "mandataire judiciaire", "directrice", "médiatrice familiale", "référent RSA", "travailleuse sociale",
]

# Names of establishments and associations (combined with communes and persons by generate.py).
ETAB_KINDS = [
    "EHPAD", "Foyer de vie", "Foyer d'accueil médicalisé", "IME", "ESAT", "Maison d'enfants à caractère social",
    "Résidence autonomie", "MAS", "Centre d'hébergement et de réinsertion sociale", "Pension de famille",
    "Accueil de jour", "SAVS", "ITEP", "Foyer de jeunes travailleurs", "Centre maternel",
]
ETAB_NAMES = [
    "Les Tilleuls", "Les Lilas", "La Roseraie", "Le Clos Fleuri", "Les Jardins", "Les Glycines", "Le Parc",
    "Les Peupliers", "La Source", "Les Charmilles", "L'Oustal", "Les Coquelicots", "Le Moulin", "La Colline",
    "Les Magnolias", "Bellevue", "Beausoleil", "Les Hirondelles", "La Providence", "Le Cèdre", "L'Éclaircie",
    "Les Acacias", "Le Village", "La Passerelle", "L'Escale", "Les Myosotis", "Le Phare", "Arc-en-Ciel",
]
ASSO_NAMES = [
    "Association {NAME}", "Association Solidarité {VILLE}", "Association Le Relais", "Association d'aide aux familles de {VILLE}",
    "Association Entraide {VILLE}", "Association Les Amis de {NAME}", "Association tutélaire de {DEPT}",
    "Association La Clé", "Association Accueil et Partage", "Association Horizon {DEPT}",
    "ADMR de {VILLE}", "UDAF de {DEPT}", "Secours populaire de {VILLE}", "Restos du cœur de {VILLE}",
    "Association Sauvegarde de l'enfance de {DEPT}", "APF France handicap de {DEPT}", "Unapei {DEPT}",
    "Association {NAME} pour l'insertion", "Maison des familles de {VILLE}", "Croix-Rouge française de {VILLE}",
]
INST_NAMES = [
    "Maison départementale des personnes handicapées de {DEPT}", "MDPH de {DEPT}", "MDPH",
    "Mission locale de {VILLE}", "Mission locale", "CPAM de {DEPT}", "France Travail {VILLE}", "France Travail",
    "Caisse d'allocations familiales de {DEPT}", "CAF de {DEPT}", "Maison départementale des solidarités de {VILLE}",
    "Centre communal d'action sociale de {VILLE}", "CCAS de {VILLE}", "Conseil départemental de {DEPT}",
    "Département de {DEPT}", "Préfecture de {DEPT}", "Mairie de {VILLE}", "CMP de {VILLE}", "PMI de {VILLE}",
    "Centre médico-social de {VILLE}", "MSA de {DEPT}", "Agence régionale de santé", "CARSAT de {REGION}",
    "Centre d'action médico-sociale précoce de {VILLE}", "Maison de l'autonomie de {DEPT}",
]
HOPITAL_NAMES = [
    "Centre hospitalier de {VILLE}", "CHU de {VILLE}", "Clinique {ETABNAME}", "Hôpital {NAME}",
    "Centre hospitalier spécialisé de {VILLE}", "Hôpital de {VILLE}", "Groupe hospitalier {NAME}",
]
ECOLE_NAMES = [
    "l'école élémentaire {NAME}", "l'école maternelle {ETABNAME}", "le collège {NAME}", "le lycée {NAME}",
    "l'école primaire de {VILLE}", "le collège {ETABNAME} de {VILLE}",
]
TRIBUNAL_NAMES = [
    "tribunal judiciaire de {VILLE}", "tribunal de proximité de {VILLE}", "tribunal pour enfants de {VILLE}",
    "tribunal administratif de {VILLE}", "tribunal correctionnel de {VILLE}", "conseil de prud'hommes de {VILLE}",
    "tribunal de police de {VILLE}",
]
# Courts, administrations and services named with their place, written in lower case as the court reports
# write them (the whole body, place included, is one ORG; the article before it is not part of it). Slots
# {JURIDICTION} and {ADMIN}; {LIEU} is a commune or a place abroad.
JURIDICTIONS = [
    "le tribunal administratif de {LIEU}", "le tribunal de grande instance de {LIEU}", "la cour d'appel de {LIEU}",
    "la cour d'assises de {LIEU}", "le tribunal correctionnel de {LIEU}", "le tribunal pénal de {LIEU}",
    "le tribunal de première instance de {LIEU}", "le tribunal civil de première instance de {LIEU}",
    "le tribunal militaire de {LIEU}", "le tribunal régional de {LIEU}", "le tribunal de district de {LIEU}",
    "le tribunal de commerce de {LIEU}", "le tribunal judiciaire de {LIEU}", "la Cour d'appel de {LIEU}",
    "la Cour administrative d'appel de {LIEU}", "la Cour de sûreté de l'État de {LIEU}", "la Cour d'assises de {LIEU}",
    "le tribunal pour enfants de {LIEU}", "le tribunal du travail de {LIEU}", "le tribunal d'instance de {LIEU}",
    "la cour de sûreté de l'Etat de {LIEU}", "le Tribunal administratif de {LIEU}", "le tribunal municipal de {LIEU}",
    "le tribunal de la famille de {LIEU}", "le conseil de prud'hommes de {LIEU}", "la cour administrative de {LIEU}",
]
ADMINISTRATIONS = [
    "la direction de la sécurité de {LIEU}", "la direction de la police de {LIEU}", "la direction de l'éducation de {LIEU}",
    "la direction départementale de la sécurité publique de {LIEU}", "la préfecture de police de {LIEU}",
    "la préfecture de {LIEU}", "l'université de {LIEU}", "le département de médecine légale de l'université de {LIEU}",
    "la faculté de droit de l'université de {LIEU}", "le conseil municipal de {LIEU}", "le conseil du district de {LIEU}",
    "la mairie de {LIEU}", "le commissariat de police de {LIEU}", "la gendarmerie de {LIEU}", "la maison d'arrêt de {LIEU}",
    "la prison de {LIEU}", "le centre de détention de {LIEU}", "l'hôpital universitaire de {LIEU}", "le parquet de {LIEU}",
    "la Direction de la sécurité de {LIEU}", "l'inspection académique de {LIEU}", "le service des étrangers de {LIEU}",
    "la direction de la santé de {LIEU}", "l'office du logement de {LIEU}", "le service social de la prison de {LIEU}",
    "le {LIEU} County Council", "la {LIEU} Crown Court", "le {LIEU} City Council", "la Criminal Cases Review Commission",
    "le Criminal Injuries Compensation Board", "la Health and Safety Executive", "le Home Office",
]
CD_NAMES = ["Conseil départemental de {DEPT}", "Département de {DEPT}", "conseil départemental de {DEPT}"]
CCAS_NAMES = ["CCAS de {VILLE}", "Centre communal d'action sociale de {VILLE}", "CCAS"]
CAF_NAMES = ["CAF de {DEPT}", "Caisse d'allocations familiales de {DEPT}", "CAF"]
ORG_EXTRA = [
    "{BAILLEUR}", "Habitat {DEPT}", "Office public de l'habitat de {VILLE}", "Entreprise {SURNAME} et Fils",
    "{SURNAME} SARL", "Centre social {ETABNAME}", "Épicerie solidaire de {VILLE}", "Banque alimentaire de {DEPT}",
]
BAILLEURS = ["Habitat et Humanisme", "Logement Francilien", "Domofrance", "Foncière Solidaire", "Logirem", "Néolia"]

# Famous person names used in establishment and school names (an organisation, not a person, there).
EPONYMS = [
    "Jean Moulin", "Victor Hugo", "Louise Michel", "Jules Ferry", "Marie Curie", "Simone Veil", "Jean Jaurès",
    "Paul Éluard", "Jacques Prévert", "Georges Brassens", "Émile Zola", "Pierre Mendès France", "Lucie Aubrac",
    "Albert Camus", "Louis Pasteur", "Germaine Tillion", "Saint-Exupéry", "Nelson Mandela",
]

STREET_TYPES = ["rue", "avenue", "boulevard", "allée", "impasse", "place", "chemin", "route", "quai", "résidence"]
STREET_NAMES = [
    "des Lilas", "de la République", "du Général de Gaulle", "Victor Hugo", "des Écoles", "de la Gare", "Pasteur",
    "du Moulin", "des Acacias", "Jean Jaurès", "de l'Église", "du Stade", "des Tilleuls", "de Verdun", "de la Paix",
    "des Roses", "du 8 Mai 1945", "Émile Zola", "du Château", "des Peupliers", "de la Liberté", "Gambetta",
]

# Short stand-alone sentences (a note of one line, a text pasted on its own); used by the second
# training stage, which teaches the model to find names without the context of a long document.
SHORT = [
    "{P1} habite à {VILLE}.",
    "{P1} habite {ADRESSE}.",
    "{P1} vit à {LOC} avec {P2}.",
    "{P1} demeure à {VILLE} depuis {DATE2}.",
    "{P1} est domicilié(e) à {VILLE}.",
    "{P1} travaille à {ORG}.",
    "{P1} est suivi(e) par {ORG}.",
    "{P1} a rencontré {P2} à {LOC}.",
    "{P1} et {P2} habitent à {VILLE}.",
    "Le requérant, {P1}, habite à {LOC}.",
    "{P1}, {AGE}, habite chez {P2} à {VILLE}.",
    "{P1} est hospitalisé(e) au {HOPITAL}.",
    "{P1} a appelé ce matin.",
    "Rendez-vous avec {P1} le {DATE}.",
    "{P1} est arrivé(e) à {VILLE} en {DATE2}.",
    "{P1} réside à {ETAB}.",
    "Appel de {P1} pour {P2p}.",
    "{P1p} habite à {VILLE} chez sa mère.",
    "{P1} est né(e) à {LOC}.",
    "{P1} a déménagé de {LOC} à {LOC2}.",
    "Courrier reçu de {P1}, {ADRESSE}.",
    "{P1} souhaite rencontrer {PRO}.",
    "{P1} habite à {VILLE} et travaille pour {ORG}.",
    "{P1}",
    "{P1n} habite à {VILLE}.",
    "{P1} a saisi {JURIDICTION}.",
    "{P1} a été entendu(e) par {ADMIN} le {DATE}.",
]
