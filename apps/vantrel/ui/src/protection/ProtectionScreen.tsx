import { useEffect, useMemo, useRef, useState } from 'react';
import { AlertTriangle, Download, FileText, Laptop, Minus, Pencil, Plus, X } from 'lucide-react';
import { ActionButton, Card, LoadingIndicator, SplitButton, TabBar, Toggle } from '../composants';
import type { Etat } from '../moteur/etat';
import { enregistrer, invoke } from '../natif/pont';
import { errorText } from '../navigation/liens';
import { choisirDocument } from '../ecrans/documents';
import { CategoryList } from './CategoryList';
import { Highlighter } from './Highlighter';
import {
  ligneDocument,
  lignesResume,
  nomExport,
  spansOriginaux,
  spansProteges,
  type DocumentLu,
  type ResultatProtection,
} from './resultat';

export interface SessionAffichee {
  document: DocumentLu | null;
  resultat: ResultatProtection;
}

export interface ProtectionScreenProps {
  etat: Etat | null;
  session: SessionAffichee | null;
  analyse: boolean;
  erreur: string | null;
  fermer: () => void;
  protegerTexte: (texte: string) => void;
  protegerFichier: (chemin: string) => void;
  setErreur: (erreur: string | null) => void;
}

type Onglet = 'apercu' | 'comparaison' | 'resume';

const onglets = [
  { id: 'apercu', libelle: 'Aperçu et correction' },
  { id: 'comparaison', libelle: 'Comparaison' },
  { id: 'resume', libelle: 'Résumé' },
] as const;

const paragrapheDetection =
  'La détection peut manquer une valeur, surtout une pathologie ou un complément d\'adresse. Relisez le document protégé avant de le partager.';

const nombre = (n: number) => n.toLocaleString('fr-FR');

function ProcessSteps() {
  const etapes = [
    ['Votre texte', 'saisi ou déposé'],
    ['Analyse sur cet ordinateur', 'le modèle tourne ici, hors ligne'],
    ['Texte protégé', 'noms, lieux, dates remplacés'],
  ] as const;
  const points = ['bg-teal', 'bg-orange', 'border-2 border-sand-dark bg-surface'];
  return (
    <ol aria-label="Fonctionnement" className="grid grid-cols-3">
      {etapes.map(([titre, detail], i) => (
        <li key={titre} className="flex flex-col gap-1">
          <span className="flex items-center">
            <span aria-hidden="true" className={`size-3 shrink-0 rounded-full ${points[i]}`} />
            {i < 2 && <span aria-hidden="true" className={`h-px flex-1 ${i === 0 ? 'bg-teal' : 'bg-sand'}`} />}
          </span>
          <span className={`text-sm font-medium ${i === 1 ? 'text-marine' : 'text-text'}`}>{titre}</span>
          <span className="text-xs text-muted">{detail}</span>
        </li>
      ))}
    </ol>
  );
}

function CommentCaMarche() {
  return (
    <Card className="flex flex-col gap-4 p-6">
      <h2 className="font-serif text-lg text-marine">Comment ça marche</h2>
      <ProcessSteps />
      <div className="grid grid-cols-2 gap-6 text-sm">
        <p className="text-text">
          Le texte est analysé par un modèle installé avec l'application. La protection fonctionne sans connexion : vous
          pouvez couper le réseau pour le vérifier.
        </p>
        <p className="text-muted">{paragrapheDetection}</p>
      </div>
    </Card>
  );
}

function SaisieTexte(p: {
  texte: string;
  setTexte: (t: string) => void;
  focus: boolean;
  peutProteger: boolean;
  proteger: () => void;
}) {
  const zone = useRef<HTMLTextAreaElement>(null);
  useEffect(() => {
    if (p.focus) zone.current?.focus();
  }, [p.focus]);
  const blanc = p.texte.trim() === '';
  return (
    <Card className="flex flex-col gap-3 p-4">
      <textarea
        ref={zone}
        value={p.texte}
        onChange={(e) => p.setTexte(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === 'Enter' && (e.ctrlKey || e.metaKey)) {
            e.preventDefault();
            if (p.peutProteger) p.proteger();
          }
        }}
        aria-label="Texte à protéger"
        placeholder="Saisissez ou collez un texte à protéger, ou déposez un document dans la fenêtre."
        className="h-[16rem] resize-y rounded-[8px] border border-sand bg-surface p-3 text-sm text-marine outline-none focus:border-teal"
      />
      <div className="flex items-center gap-3">
        <p className="flex-1 text-xs text-muted">
          {blanc ? 'PDF, Word ou texte : « Ajouter un document »' : `${nombre(p.texte.length)} caractères · ⌘/Ctrl + Entrée`}
        </p>
        {p.texte !== '' && <ActionButton onClick={() => p.setTexte('')}>Effacer</ActionButton>}
        <ActionButton variante="petrole" disabled={!p.peutProteger} onClick={p.proteger}>
          Protéger ce texte
        </ActionButton>
      </div>
    </Card>
  );
}

function LigneModele({ etat }: { etat: Etat | null }) {
  if (etat?.statut !== 'pret') return null;
  return (
    <p className="text-2xs text-muted" data-testid="ligne-modele">
      Modèle {etat.modele.nom} · empreinte <span className="font-mono">{etat.modele.empreinte.slice(0, 16)}</span>{' '}
      {etat.modele_conforme ? 'vérifiée' : 'non conforme'} · moteur <span className="font-mono">{etat.revision_moteur}</span>
    </p>
  );
}

function Resume({ resultat, etat }: { resultat: ResultatProtection; etat: Etat | null }) {
  const [valeurs, occurrences] = lignesResume(resultat);
  const m = resultat.masquage;
  const aVerifier = (m?.rejetees ?? 0) + (m?.valeurs_residuelles ?? 0);
  const chiffres = [
    [m?.remplacees ?? 0, 'occurrences remplacées', false],
    [m?.couvertes ?? 0, 'incluses dans une autre', false],
    [aVerifier, 'à vérifier', aVerifier > 0],
  ] as const;
  return (
    <div className="flex flex-col gap-4 p-6" data-testid="resume">
      <div>
        <p className="font-serif text-xl text-marine">{valeurs}</p>
        <p className="text-sm text-text">{occurrences}</p>
      </div>
      <div className="grid grid-cols-3 gap-3">
        {chiffres.map(([n, libelle, alerte]) => (
          <div key={libelle} className="rounded-[8px] border border-sand p-3">
            <p className={`font-serif text-2xl ${alerte ? 'text-orange' : 'text-marine'}`}>{nombre(n)}</p>
            <p className="text-xs text-muted">{libelle}</p>
          </div>
        ))}
      </div>
      <p className="text-sm text-text">
        <strong>Aucune donnée n'a quitté cet ordinateur.</strong> Les correspondances entre valeurs et pseudonymes restent
        ici ; elles ne figurent pas dans le document exporté.
      </p>
      <p className="text-sm text-muted">{paragrapheDetection}</p>
      <LigneModele etat={etat} />
    </div>
  );
}

const delaiNotice = 2500;

function ResultView(p: {
  session: SessionAffichee;
  etat: Etat | null;
  onglet: Onglet;
  setOnglet: (o: Onglet) => void;
  setErreur: (e: string | null) => void;
}) {
  const r = p.session.resultat;
  const [remplacements, setRemplacements] = useState(true);
  const [zoom, setZoom] = useState(100);
  const [notice, setNotice] = useState<{ texte: string; n: number } | null>(null);
  const compteurNotice = useRef(0);
  const protege = useMemo(() => spansProteges(r), [r]);
  const original = useMemo(() => spansOriginaux(r), [r]);
  const correspondances = Array.isArray(r.correspondances) ? r.correspondances : [];

  useEffect(() => {
    if (notice === null) return;
    const t = setTimeout(() => setNotice(null), delaiNotice);
    return () => clearTimeout(t);
  }, [notice]);
  const montrer = (texte: string) => setNotice({ texte, n: ++compteurNotice.current });

  const exporter = async (format: 'docx' | 'txt') => {
    let chemin: string | null;
    try {
      chemin = await enregistrer({
        cheminDefaut: nomExport(p.session.document, format),
        filtres: [format === 'docx' ? { nom: 'Document Word', extensions: ['docx'] } : { nom: 'Texte', extensions: ['txt'] }],
      });
    } catch (e) {
      p.setErreur(errorText(e));
      return;
    }
    if (chemin === null) return;
    try {
      await invoke('exporter', { texte: r.texte_protege, chemin });
      montrer('Document protégé exporté.');
    } catch (e) {
      p.setErreur(errorText(e));
    }
  };
  const copier = async () => {
    try {
      await navigator.clipboard.writeText(r.texte_protege);
      montrer('Texte protégé copié.');
    } catch {
      // nothing to show when the clipboard refuses
    }
  };

  const colonne = (titre: string, sous: string, contenu: React.ReactNode) => (
    <div className="flex min-w-0 flex-col gap-2">
      <p className="text-sm font-medium text-marine">
        {titre} <span className="font-normal text-muted">{sous}</span>
      </p>
      <div className="max-h-[32rem] overflow-y-auto whitespace-pre-wrap break-words text-[0.95rem] leading-[1.75] text-marine">
        {contenu}
      </div>
    </div>
  );

  return (
    <div className="flex flex-col gap-4">
      <TabBar onglets={onglets} actif={p.onglet} onChange={(o) => p.setOnglet(o as Onglet)} />
      <div className="grid grid-cols-[minmax(0,1fr)_23rem] gap-4">
        <Card key={p.onglet} role="tabpanel" aria-label={onglets.find((o) => o.id === p.onglet)?.libelle} className="min-w-0 animate-apparition">
          {p.onglet === 'apercu' && (
            <div className="flex flex-col gap-3 p-4">
              <div className="flex items-center gap-2">
                <p className="flex-1 text-sm text-muted">
                  {remplacements ? "Texte protégé, tel qu'il sera exporté" : "Texte d'origine, valeurs détectées soulignées"}
                </p>
                <button type="button" aria-label="Réduire" onClick={() => setZoom((z) => Math.max(80, z - 10))} className="cursor-pointer p-1 text-marine">
                  <Minus aria-hidden="true" size={14} />
                </button>
                <span className="w-12 text-center text-xs text-marine" data-testid="zoom">
                  {zoom} %
                </span>
                <button type="button" aria-label="Agrandir" onClick={() => setZoom((z) => Math.min(160, z + 10))} className="cursor-pointer p-1 text-marine">
                  <Plus aria-hidden="true" size={14} />
                </button>
              </div>
              <div className="min-h-[28rem] overflow-y-auto">
                <div
                  data-testid="page-document"
                  className="mx-auto max-w-[48rem] whitespace-pre-wrap break-words border border-sand bg-surface p-8 text-marine"
                  style={{ fontSize: `${(15 * zoom) / 100}px`, lineHeight: 1.75 }}
                >
                  {remplacements ? (
                    <Highlighter texte={r.texte_protege} spans={protege} style="chip" />
                  ) : (
                    <Highlighter texte={r.texte_original} spans={original} />
                  )}
                </div>
              </div>
            </div>
          )}
          {p.onglet === 'comparaison' && (
            <div className="grid grid-cols-2 gap-6 p-4">
              {colonne("Texte d'origine", 'reste sur cet ordinateur', <Highlighter texte={r.texte_original} spans={original} />)}
              {colonne('Texte protégé', 'ce qui peut être partagé', <Highlighter texte={r.texte_protege} spans={protege} style="chip" />)}
            </div>
          )}
          {p.onglet === 'resume' && <Resume resultat={r} etat={p.etat} />}
        </Card>
        <Card className="flex flex-col gap-4 self-start p-4" aria-label="Entités détectées" role="complementary" data-testid="aside-resultat">
          <p className="flex items-center gap-2 font-medium text-marine">
            Entités détectées
            <span className="rounded-full bg-teal-pale px-2 text-xs text-teal" data-testid="badge">
              {nombre(correspondances.length)}
            </span>
          </p>
          <CategoryList correspondances={correspondances} />
          {r.relecture_requise === true && (
            <p className="rounded-[8px] border border-orange p-3 text-xs text-marine">
              Certaines valeurs n'ont pas pu être remplacées partout : relisez le texte avec attention.
            </p>
          )}
          <div className="flex items-start gap-3">
            <Toggle actif={remplacements} onChange={setRemplacements} label="Afficher les remplacements" />
            <div>
              <p className="text-sm font-medium text-marine">Afficher les remplacements</p>
              <p className="text-xs text-muted">Les données identifiantes sont automatiquement remplacées par des pseudonymes.</p>
            </div>
          </div>
          <span title="La correction des remplacements arrive dans une prochaine version">
            <ActionButton disabled className="w-full">
              <Pencil aria-hidden="true" size={14} /> Modifier un remplacement
            </ActionButton>
          </span>
          <SplitButton
            variante="petrole"
            pleineLargeur
            principal={{ libelle: 'Exporter le document protégé', icone: <Download aria-hidden="true" size={16} />, action: () => void exporter('docx') }}
            options={[
              { libelle: 'Document Word (.docx)', action: () => void exporter('docx') },
              { libelle: 'Texte (.txt)', action: () => void exporter('txt') },
              { libelle: 'Copier le texte protégé', action: () => void copier() },
            ]}
          />
          <p className="text-center text-xs text-muted" data-testid="notice" aria-live="polite">
            {notice?.texte ?? 'Word · Texte'}
          </p>
        </Card>
      </div>
    </div>
  );
}

/** The protection page: a text or a document protected on this computer, and the outcome reviewed. */
export function ProtectionScreen(p: ProtectionScreenProps) {
  const [onglet, setOnglet] = useState<Onglet>('apercu');
  const [texte, setTexte] = useState('');
  const [focus, setFocus] = useState(false);
  const pret = p.etat?.statut === 'pret';
  const bloque = !pret || p.analyse;
  const protegerTexte = () => {
    if (bloque || texte.trim() === '') return;
    p.protegerTexte(texte);
  };
  const ouvrirFichier = async () => {
    const chemin = await choisirDocument();
    if (chemin === null) return;
    setFocus(false);
    p.protegerFichier(chemin);
  };
  const session = p.session;
  // The result view starts afresh (replacements shown, zoom 100 %, no notice) for each new result.
  const cles = useRef(new WeakMap<object, number>());
  const cle = useMemo(() => {
    if (session === null) return 0;
    const connue = cles.current.get(session.resultat);
    if (connue !== undefined) return connue;
    const n = cles.current.set(session.resultat, Math.random()).get(session.resultat)!;
    return n;
  }, [session]);

  return (
    <section aria-label="Protection des données" aria-busy={p.analyse} className="mx-auto flex w-full max-w-page flex-col gap-5 px-8 py-8">
      <div className="flex items-start gap-6">
        <div className="flex-1">
          <h1 className="font-serif text-2xl text-marine">Protection des données</h1>
          <p className="text-sm text-text">Détectez et pseudonymisez les données identifiantes dans vos documents.</p>
          <p className="text-sm text-text">Le traitement s'effectue sur votre ordinateur, sans transfert de données.</p>
        </div>
        <div className="flex items-center gap-3 rounded-[12px] bg-teal-pale px-4 py-3">
          <Laptop aria-hidden="true" size={20} className="text-teal" />
          <div>
            <p className="text-sm font-medium text-marine">Traitement local</p>
            <p className="text-xs text-text">Vos documents ne quittent pas votre ordinateur.</p>
          </div>
        </div>
      </div>

      <div className="flex items-center gap-4">
        <Card className="flex min-h-[64px] flex-1 items-center gap-3 px-4 py-3" data-testid="carte-document">
          {session !== null ? (
            <>
              <FileText aria-hidden="true" size={20} className="text-teal" />
              <div className="min-w-0 flex-1">
                <p className="truncate text-sm font-medium text-marine">{session.document?.nom ?? 'Texte collé'}</p>
                <p className="text-xs text-muted" data-testid="ligne-document">
                  {ligneDocument(session.document, session.resultat.texte_original)}
                </p>
              </div>
              <button
                type="button"
                aria-label="Fermer le document"
                onClick={p.fermer}
                className="flex size-8 items-center justify-center rounded-full border border-sand text-muted cursor-pointer hover:text-marine"
              >
                <X aria-hidden="true" size={14} />
              </button>
            </>
          ) : (
            <p className="text-sm text-muted">
              {p.analyse ? 'Lecture du document…' : 'Aucun document. Déposez un fichier dans la fenêtre, ouvrez-le ou collez un texte.'}
            </p>
          )}
        </Card>
        <SplitButton
          disabled={bloque}
          principal={{ libelle: 'Ajouter un document', icone: <Plus aria-hidden="true" size={16} />, action: () => void ouvrirFichier() }}
          options={[
            { libelle: 'Ouvrir un fichier…', action: () => void ouvrirFichier() },
            {
              libelle: 'Coller un texte',
              action: () => {
                p.fermer();
                setFocus(true);
              },
            },
          ]}
        />
      </div>

      {p.erreur !== null && (
        <div role="alert" className="flex items-start gap-3 rounded-[8px] border border-orange/40 bg-orange/10 px-4 py-3 text-sm text-marine">
          <AlertTriangle aria-hidden="true" size={16} className="mt-0.5 shrink-0 text-orange" />
          <p className="min-w-0 flex-1 break-words">{p.erreur}</p>
          <button type="button" aria-label="Masquer" onClick={() => p.setErreur(null)} className="cursor-pointer text-muted hover:text-marine">
            <X aria-hidden="true" size={14} />
          </button>
        </div>
      )}

      {p.analyse ? (
        <Card className="flex min-h-[16rem] items-center justify-center p-8">
          <LoadingIndicator message="Analyse sur cet ordinateur…" />
        </Card>
      ) : session !== null ? (
        <ResultView key={cle} session={session} etat={p.etat} onglet={onglet} setOnglet={setOnglet} setErreur={p.setErreur} />
      ) : (
        <>
          <SaisieTexte texte={texte} setTexte={setTexte} focus={focus} peutProteger={!bloque && texte.trim() !== ''} proteger={protegerTexte} />
          <CommentCaMarche />
        </>
      )}
    </section>
  );
}
