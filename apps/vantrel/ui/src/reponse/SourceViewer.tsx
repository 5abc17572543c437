/** One source document, fetched through the native side, over the dimmed page. */
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { ArrowUpRight, FileText, Gavel, LoaderCircle, Scroll, X } from 'lucide-react';
import { invoke } from '../natif/pont';
import { openLink } from '../navigation/liens';
import { AnswerMarkdown } from './AnswerMarkdown';
import { safeLink } from './liens';
import { sourceTypeLabel } from './sources';

type Objet = Record<string, unknown>;
const objet = (x: unknown): Objet | null => (x !== null && typeof x === 'object' && !Array.isArray(x) ? (x as Objet) : null);
const texte = (x: unknown): string | undefined => (typeof x === 'string' && x !== '' ? x : undefined);
const textes = (x: unknown): string[] => (Array.isArray(x) ? x.filter((t): t is string => typeof t === 'string' && t !== '') : []);

const dateLongue = new Intl.DateTimeFormat('fr-FR', { day: 'numeric', month: 'long', year: 'numeric' });

/** A date as "5 mars 2024"; a value that is no date as it came. */
export function dateSource(valeur: string): string {
  const d = new Date(/^\d{4}-\d{2}-\d{2}$/.test(valeur) ? `${valeur}T00:00:00` : valeur);
  return Number.isNaN(d.getTime()) ? valeur : dateLongue.format(d);
}

const focalisables =
  'a[href], button:not([disabled]), textarea:not([disabled]), input:not([disabled]), select:not([disabled]), [tabindex]:not([tabindex="-1"])';

type Chargement = { id: string; etat: 'loading' } | { id: string; etat: 'ready'; doc: Objet } | { id: string; etat: 'error' };

function Section({ titre, children }: { titre: string; children: ReactNode }) {
  return (
    <section className="flex flex-col gap-1.5">
      <h3 className="text-2xs font-semibold uppercase tracking-wide text-muted">{titre}</h3>
      {children}
    </section>
  );
}

/** A qualified decision: its solution, key points, legal basis, key extracts, scope and themes. */
export function QualifiedSource({ metadata }: { metadata: Objet }) {
  const q = objet(metadata.qualification) ?? {};
  const solution = texte(metadata.solution);
  const pertinence = texte(q.relevance);
  const points = textes(q.key_points);
  const bases = textes(q.legal_basis);
  const extraits = (Array.isArray(q.key_extracts) ? q.key_extracts : []).map(objet).filter((e): e is Objet => e !== null && texte(e.quote) !== undefined);
  const portee = texte(q.operational_impact);
  const themes = textes(metadata.themes).slice(0, 12);
  return (
    <div className="flex flex-col gap-4" data-testid="source-qualifiee">
      {(solution !== undefined || pertinence !== undefined) && (
        <div className="flex flex-wrap items-center gap-3 text-xs">
          {solution !== undefined && (
            <span className="rounded bg-teal-pale px-2 py-0.5 text-2xs font-semibold uppercase text-teal">{solution}</span>
          )}
          {pertinence !== undefined && <span className="text-text">Pertinence : {pertinence}</span>}
        </div>
      )}
      {points.length > 0 && (
        <Section titre="Points clés">
          <ul className="flex flex-col gap-1 text-sm text-marine/85">
            {points.map((p, i) => (
              <li key={i} className="flex gap-2">
                <span aria-hidden="true" className="text-teal">•</span>
                <span>{p}</span>
              </li>
            ))}
          </ul>
        </Section>
      )}
      {bases.length > 0 && (
        <Section titre="Base légale">
          <div className="flex flex-wrap gap-1.5">
            {bases.map((b, i) => (
              <span key={i} className="rounded border border-sand px-2 py-0.5 text-xs text-marine">{b}</span>
            ))}
          </div>
        </Section>
      )}
      {extraits.length > 0 && (
        <Section titre="Extraits clés">
          {extraits.map((e, i) => (
            <figure key={i} className="flex flex-col gap-1">
              <blockquote className="border-l-2 border-teal pl-3 text-sm italic text-marine/80">{texte(e.quote)}</blockquote>
              {texte(e.rationale) !== undefined && <figcaption className="pl-3 text-xs text-muted">{texte(e.rationale)}</figcaption>}
            </figure>
          ))}
        </Section>
      )}
      {portee !== undefined && (
        <Section titre="Portée opérationnelle">
          <p className="text-sm text-marine/85">{portee}</p>
        </Section>
      )}
      {themes.length > 0 && (
        <div className="flex flex-wrap gap-1.5">
          {themes.map((t, i) => (
            <span key={i} className="rounded-full bg-teal-pale px-2 py-0.5 text-2xs text-teal">{t}</span>
          ))}
        </div>
      )}
    </div>
  );
}

function Corps({ doc }: { doc: Objet }) {
  const metadata = objet(doc.metadata) ?? {};
  const q = objet(metadata.qualification);
  if (q !== null && (textes(q.key_points).length > 0 || (Array.isArray(q.key_extracts) && q.key_extracts.length > 0))) {
    return <QualifiedSource metadata={metadata} />;
  }
  const contenu = typeof doc.content === 'string' ? doc.content : '';
  if (contenu.trim() !== '') return <AnswerMarkdown texte={contenu} className="text-sm text-marine/80" />;
  return <p className="text-sm text-muted">Aucun contenu textuel disponible pour cette source.</p>;
}

interface SourceViewerProps {
  documentId: string;
  titreSecours?: string | undefined;
  fermer: () => void;
}

export function SourceViewer({ documentId, titreSecours, fermer }: SourceViewerProps) {
  const [chargement, setChargement] = useState<Chargement>({ id: documentId, etat: 'loading' });
  const boite = useRef<HTMLDivElement>(null);
  const boutonFermer = useRef<HTMLButtonElement>(null);

  useEffect(() => {
    const avant = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    boutonFermer.current?.focus();
    return () => avant?.focus();
  }, []);

  useEffect(() => {
    let courant = true;
    setChargement({ id: documentId, etat: 'loading' });
    invoke('source_contenu', { id: documentId }).then(
      (doc) => courant && setChargement({ id: documentId, etat: 'ready', doc: objet(doc) ?? {} }),
      () => courant && setChargement({ id: documentId, etat: 'error' }),
    );
    return () => {
      courant = false;
    };
  }, [documentId]);

  const rappelFermer = useRef(fermer);
  rappelFermer.current = fermer;
  // Escape and the Tab cycle hold wherever the focus is while the dialog is open.
  useEffect(() => {
    const touche = (e: globalThis.KeyboardEvent) => {
      if (e.key === 'Escape') {
        e.preventDefault();
        rappelFermer.current();
        return;
      }
      if (e.key !== 'Tab' || boite.current === null) return;
      const liste = [...boite.current.querySelectorAll<HTMLElement>(focalisables)];
      if (liste.length === 0) return;
      const premier = liste[0]!;
      const dernier = liste[liste.length - 1]!;
      const ici = document.activeElement;
      if (e.shiftKey && (ici === premier || !boite.current.contains(ici))) {
        e.preventDefault();
        dernier.focus();
      } else if (!e.shiftKey && (ici === dernier || !boite.current.contains(ici))) {
        e.preventDefault();
        premier.focus();
      }
    };
    document.addEventListener('keydown', touche);
    return () => document.removeEventListener('keydown', touche);
  }, []);

  const doc = chargement.id === documentId && chargement.etat === 'ready' ? chargement.doc : null;
  const etat = chargement.id === documentId ? chargement.etat : 'loading';
  const metadata = objet(doc?.metadata) ?? {};
  const titre = texte(doc?.title) ?? texte(titreSecours) ?? 'Source';
  const typeSource = texte(doc?.source_type);
  const libelle = sourceTypeLabel(typeSource);
  const dateBrute = texte(doc?.published_at) ?? texte(metadata.decision_date);
  const publieur = texte(doc?.publisher);
  const dossierNo = texte(metadata.docket_number);
  const ecli = texte(metadata.ecli);
  const origine = safeLink(doc?.original_url);
  const pdf = safeLink(doc?.file_url);
  const Icone = typeSource?.toLowerCase() === 'jurisprudence' ? Gavel : texte(doc?.file_url) !== undefined ? FileText : Scroll;

  return (
    <div
      data-testid="fond-source"
      className="fixed inset-0 z-50 flex items-center justify-center bg-marine/40 backdrop-blur-sm"
      onClick={(e) => {
        if (e.target === e.currentTarget) fermer();
      }}
    >
      <div
        ref={boite}
        role="dialog"
        aria-modal="true"
        aria-label={titre}
        className="flex max-h-[88vh] w-full max-w-[48rem] flex-col overflow-hidden rounded-[12px] bg-white shadow-lg"
      >
        <header className="flex items-start gap-3 border-b border-sand bg-ivory px-5 py-4">
          <span aria-hidden="true" className="flex size-9 shrink-0 items-center justify-center rounded-md bg-teal-pale text-teal">
            <Icone size={18} />
          </span>
          <div className="min-w-0 flex-1">
            <h2 className="font-serif text-lg text-marine">{titre}</h2>
            <p className="flex flex-wrap items-center gap-1.5 text-xs text-muted" data-testid="ligne-source">
              {libelle !== undefined && (
                <span className="rounded bg-teal-pale px-1.5 py-0.5 text-2xs font-semibold uppercase text-teal">{libelle}</span>
              )}
              {publieur !== undefined && <span>{publieur}</span>}
              {dateBrute !== undefined && <span>· {dateSource(dateBrute)}</span>}
              {dossierNo !== undefined && <span>· n° {dossierNo}</span>}
              {ecli !== undefined && <span className="font-mono">· {ecli}</span>}
            </p>
          </div>
          <button ref={boutonFermer} type="button" aria-label="Fermer" onClick={fermer} className="rounded p-1 text-muted hover:text-marine cursor-pointer">
            <X aria-hidden="true" size={18} />
          </button>
        </header>
        <div className="flex-1 overflow-y-auto px-5 py-4" data-testid="corps-source">
          {etat === 'loading' && (
            <p role="status" className="flex items-center gap-2 text-sm text-muted">
              <LoaderCircle aria-hidden="true" size={16} className="animate-spin text-teal" /> Chargement de la source…
            </p>
          )}
          {etat === 'error' && <p className="text-sm text-text">Cette source n'a pas pu être chargée pour le moment.</p>}
          {doc !== null && <Corps doc={doc} />}
        </div>
        {doc !== null && (
          <footer className="flex flex-wrap items-center justify-between gap-3 border-t border-sand px-5 py-3 text-xs" data-testid="pied-source">
            {origine !== null ? (
              <button type="button" onClick={() => openLink(origine)} className="inline-flex items-center gap-1 font-medium text-teal cursor-pointer hover:text-marine">
                Consulter le document d'origine <ArrowUpRight aria-hidden="true" size={14} />
              </button>
            ) : pdf !== null ? (
              <button type="button" onClick={() => openLink(pdf)} className="inline-flex items-center gap-1 font-medium text-teal cursor-pointer hover:text-marine">
                Ouvrir le PDF dans le navigateur <ArrowUpRight aria-hidden="true" size={14} />
              </button>
            ) : (
              <span className="text-muted">Document de référence du corpus VANTREL.</span>
            )}
            <span className="text-muted">Se reporter à l'original pour la version faisant foi.</span>
          </footer>
        )}
      </div>
    </div>
  );
}
