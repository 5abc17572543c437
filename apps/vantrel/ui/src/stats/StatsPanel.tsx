/**
 * The statistics panel at the top of an answer: header strip, the view's notice and assumptions,
 * then the cards by layout with their blocks and charts. It keeps no data of its own besides the
 * open or closed state of its disclosures and value tables.
 */
import { Component, memo, useId, useState, type ReactNode } from 'react';
import {
  ArrowRight,
  ChartColumn,
  ChevronDown,
  Info,
  MapPin,
  Table,
  TrendingDown,
  TrendingUp,
  TriangleAlert,
} from 'lucide-react';
import { cx } from '../composants/cx';
import { comparisonBars, couleurs, lineScale, positionStrip, seriesChart, styleLigne, type Bande } from './graphiques';
import { rubricIcon } from './icones';
import { isDrawableBlock, liste, nombre, objet, ordinal, textes, texte, type Objet, type StatsView } from './vue';

const titrePanneau = 'Repères statistiques';
const pluriel = (n: number, forme: string) => (n > 1 ? `${forme}s` : forme);

/** Shows whatever a drawing throws as nothing: the rest of the panel and the answer stay. */
class Garde extends Component<{ children: ReactNode; cle?: unknown }, { erreur: boolean; cle?: unknown }> {
  state = { erreur: false, cle: this.props.cle };
  static getDerivedStateFromError() {
    return { erreur: true };
  }
  static getDerivedStateFromProps(props: { cle?: unknown }, state: { erreur: boolean; cle?: unknown }) {
    return props.cle !== state.cle ? { erreur: false, cle: props.cle } : null;
  }
  render() {
    return this.state.erreur ? null : this.props.children;
  }
}

const objets = (x: unknown): Objet[] => liste(x).map(objet).filter((o): o is Objet => o !== null);
const t = (x: unknown): string => texte(x) ?? '';

const tonsBoite: Record<string, string> = {
  info: 'bg-teal-pale border-teal/20 text-marine/80',
  warning: 'bg-orange/8 border-orange/25 text-marine/80',
  error: 'bg-orange/10 border-orange/30 text-marine/85',
};

function BoiteTon({ ton, statut, className, children }: { ton: unknown; statut?: boolean; className?: string; children: ReactNode }) {
  return (
    <div
      role={statut ? 'status' : undefined}
      data-ton={typeof ton === 'string' && ton in tonsBoite ? ton : undefined}
      className={cx('rounded-md border px-3 py-2 text-xs', (typeof ton === 'string' && tonsBoite[ton]) || 'border-sand', className)}
    >
      {children}
    </div>
  );
}

function Notes({ notes }: { notes: unknown }) {
  const n = textes(notes);
  if (n.length === 0) return null;
  return (
    <ul className="list-disc pl-4 text-2xs text-muted">
      {n.map((x, i) => (
        <li key={i}>{x}</li>
      ))}
    </ul>
  );
}

/** A button that opens the block's values as a table, closed at first. */
function TableValeurs({ titre, paires }: { titre: unknown; paires: Array<[string, string]> }) {
  const [ouvert, setOuvert] = useState(false);
  const id = useId();
  if (paires.length === 0) return null;
  return (
    <div>
      <button
        type="button"
        aria-expanded={ouvert}
        aria-controls={ouvert ? id : undefined}
        onClick={() => setOuvert((o) => !o)}
        className="inline-flex cursor-pointer items-center gap-1 text-2xs text-teal"
      >
        <Table size={12} aria-hidden="true" />
        {ouvert ? 'Masquer les valeurs' : 'Voir les valeurs'}
      </button>
      {ouvert && (
        <table id={id} className="mt-1 w-full text-2xs text-text">
          <caption className="sr-only">{t(titre)}</caption>
          <tbody>
            {paires.map(([libelle, valeur], i) => (
              <tr key={i} className="border-t border-sand first:border-t-0">
                <th scope="row" className="py-0.5 text-left font-normal">
                  {libelle}
                </th>
                <td className="py-0.5 text-right">{valeur}</td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
    </div>
  );
}

const Diamant = () => <span aria-hidden="true" className="inline-block size-1.5 rotate-45 bg-marine" />;
const Barre = () => <span aria-hidden="true" className="inline-block h-3 w-0.5 bg-marine/60" />;

function BandePosition({ bande, resume }: { bande: Bande; resume: unknown }) {
  const { axe, cible } = bande;
  return (
    <svg viewBox="0 0 320 44" width="100%" role="img" aria-label={t(resume)} className="block h-auto w-full">
      <line x1={axe.x1} x2={axe.x2} y1={axe.y} y2={axe.y} stroke={couleurs.sand} strokeWidth={1} />
      {bande.zero !== null && (
        <g data-zero="">
          <line x1={bande.zero} x2={bande.zero} y1={14} y2={38} stroke={couleurs.marine} strokeOpacity={0.25} strokeWidth={1} />
          <text x={bande.zero} y={42} textAnchor="middle" fontSize={8} fill={couleurs.muted}>
            0
          </text>
        </g>
      )}
      {bande.pairs.map((p, i) => (
        <circle key={i} cx={p.x} cy={26} r={3} fill={couleurs.sandDark} fillOpacity={0.55}>
          <title>{p.titre}</title>
        </circle>
      ))}
      {bande.mediane && (
        <line x1={bande.mediane.x} x2={bande.mediane.x} y1={16} y2={36} stroke={couleurs.marine} strokeWidth={2} opacity={0.65}>
          <title>{bande.mediane.titre}</title>
        </line>
      )}
      {bande.national && (
        <rect
          x={bande.national.x - 3.5}
          y={22.5}
          width={7}
          height={7}
          transform={`rotate(45 ${bande.national.x} 26)`}
          fill={couleurs.marine}
        >
          <title>{bande.national.titre}</title>
        </rect>
      )}
      <circle data-cible="" cx={cible.x} cy={26} r={5.5} fill={cible.couleur} stroke={couleurs.surface} strokeWidth={1.5}>
        <title>{cible.titre}</title>
      </circle>
      <text data-etiquette="" x={cible.etiquetteX} y={11} textAnchor="middle" fontSize={9} fontWeight={600} fill={cible.couleur}>
        {cible.display}
      </text>
    </svg>
  );
}

function LegendePosition({ bloc }: { bloc: Objet }) {
  const cible = objet(bloc.target);
  const groupe = objet(bloc.group);
  const national = objet(bloc.national);
  return (
    <ul className="flex flex-wrap items-center gap-x-3 gap-y-1 text-2xs text-muted">
      <li className="inline-flex items-center gap-1">
        <span aria-hidden="true" className="inline-block size-2 rounded-full bg-teal" />
        {t(cible?.label)} <strong className="text-marine">{t(cible?.display)}</strong>
      </li>
      {groupe && (
        <li className="inline-flex items-center gap-1">
          <Barre />
          <span>
            Médiane du groupe <strong>{t(objet(groupe.median)?.display)}</strong> ({t(objet(groupe.gap)?.display)})
          </span>
        </li>
      )}
      {national && (
        <li className="inline-flex items-center gap-1">
          <Diamant />
          {t(national.label)} <strong>{t(objet(national.point)?.display)}</strong>
        </li>
      )}
    </ul>
  );
}

function LigneGroupe({ groupe }: { groupe: Objet }) {
  const observes = nombre(groupe.observed) ?? 0;
  const attendus = nombre(groupe.expected) ?? 0;
  const compte =
    observes === attendus
      ? `${observes} ${pluriel(observes, 'territoire')} ${pluriel(observes, 'comparé')}`
      : `${observes} ${pluriel(observes, 'valeur')} pour ${attendus} ${pluriel(attendus, 'territoire')}`;
  return (
    <p className="text-2xs text-muted">
      Groupe homogène : {t(groupe.label)} · {compte}
    </p>
  );
}

function BlocPosition({ bloc }: { bloc: Objet }) {
  const evolution = bloc.kind === 'evolution_position';
  const fenetre = objet(bloc.window);
  const cible = objet(bloc.target);
  const groupe = objet(bloc.group);
  const national = objet(bloc.national);
  const bande = positionStrip(bloc);
  const paires: Array<[string, string]> = [
    [t(cible?.label), t(cible?.display)],
    ...objets(groupe?.peers).map((p): [string, string] => [t(p.label), t(p.display)]),
  ];
  if (!evolution && national) paires.push([t(national.label), t(objet(national.point)?.display)]);
  return (
    <figure className="flex flex-col gap-1.5">
      <figcaption className="text-xs font-medium text-marine/80">
        {evolution ? `${t(bloc.title)} · ${t(fenetre?.from)} → ${t(fenetre?.to)}` : t(bloc.title)}
      </figcaption>
      {!evolution && bloc.size_biased === true && (
        <p className="text-2xs text-marine/60">Effectifs : l'écart reflète d'abord la taille des territoires.</p>
      )}
      {bande && <BandePosition bande={bande} resume={bloc.summary} />}
      <LegendePosition bloc={bloc} />
      {evolution && (
        <p className="text-2xs text-muted">
          {t(bloc.from_display)} → {t(bloc.to_display)} · {t(fenetre?.rule)}
        </p>
      )}
      {groupe && <LigneGroupe groupe={groupe} />}
      <Notes notes={bloc.notes} />
      <TableValeurs titre={bloc.title} paires={paires} />
    </figure>
  );
}

function BlocEvolution({ bloc }: { bloc: Objet }) {
  const de = objet(bloc.from);
  const a = objet(bloc.to);
  return (
    <div role="group" aria-label={t(bloc.summary)} className="flex flex-wrap items-baseline gap-x-1.5 text-sm text-marine">
      <span>{t(de?.display)}</span>
      <span className="text-2xs text-muted">{t(de?.label)}</span>
      <span aria-hidden="true">→</span>
      <span>{t(a?.display)}</span>
      <span className="text-2xs text-muted">{t(a?.label)}</span>
      <span className="font-semibold">{t(objet(bloc.change)?.display)}</span>
    </div>
  );
}

function GraphiqueSerie({ bloc }: { bloc: Objet }) {
  const serie = seriesChart(bloc);
  if (!serie) return null;
  return (
    <svg viewBox="0 0 320 150" width="100%" role="img" aria-label={t(bloc.summary)} className="block h-auto w-full">
      <line x1={8} x2={266} y1={128} y2={128} stroke={couleurs.sand} strokeWidth={1} />
      {serie.lignes.map((l, i) => (
        <g key={i} opacity={l.style.opacite} data-role={l.cible ? 'target' : undefined}>
          {l.chemins.map((d, j) => (
            <path
              key={j}
              d={d}
              fill="none"
              stroke={l.style.couleur}
              strokeWidth={l.style.largeur}
              strokeDasharray={l.style.tirets}
              strokeLinejoin="round"
              strokeLinecap="round"
            />
          ))}
          {l.marqueurs.map((m, j) => (
            <circle
              key={j}
              cx={m.x}
              cy={m.y}
              r={m.provisoire ? 3 : 2.2}
              fill={m.provisoire ? couleurs.surface : l.style.couleur}
              stroke={l.style.couleur}
              strokeWidth={1.3}
            >
              <title>{m.titre}</title>
            </circle>
          ))}
          {l.dernier && (
            <text x={271} y={l.dernier.y} fontSize={8.5} fill={l.style.couleur} fontWeight={l.cible ? 600 : 400}>
              {l.dernier.display}
            </text>
          )}
        </g>
      ))}
      <text x={8} y={144} fontSize={8.5} fill={couleurs.muted} textAnchor="start">
        {serie.debut}
      </text>
      <text x={266} y={144} fontSize={8.5} fill={couleurs.muted} textAnchor="end">
        {serie.fin}
      </text>
    </svg>
  );
}

function BlocSerie({ bloc }: { bloc: Objet }) {
  const lignes = objets(bloc.lines);
  const paires = lignes.flatMap((l) => objets(l.points).map((p): [string, string] => [`${t(l.label)} — ${t(p.label)}`, t(p.display)]));
  return (
    <figure className="flex flex-col gap-1.5">
      <figcaption className="text-2xs text-muted">
        {t(bloc.title)} ({t(bloc.unit_label)})
      </figcaption>
      <GraphiqueSerie bloc={bloc} />
      <ul className="flex flex-wrap gap-x-3 gap-y-1 text-2xs text-muted">
        {lignes.map((l, i) => {
          const s = styleLigne(l.role);
          return (
            <li key={i} className="inline-flex items-center gap-1">
              <svg width={18} height={6} aria-hidden="true" opacity={s.opacite}>
                <line x1={0} x2={18} y1={3} y2={3} stroke={s.couleur} strokeWidth={s.largeur} strokeDasharray={s.tirets} />
              </svg>
              {t(l.label)}
            </li>
          );
        })}
      </ul>
      {texte(bloc.truncation) && <p className="text-2xs text-muted">{t(bloc.truncation)}</p>}
      <Notes notes={bloc.notes} />
      <TableValeurs titre={bloc.title} paires={paires} />
    </figure>
  );
}

function BlocComparaison({ bloc }: { bloc: Objet }) {
  const lignes = objets(bloc.rows);
  if (bloc.size_biased === true) {
    return (
      <figure className="flex flex-col gap-1.5">
        <figcaption className="text-xs font-medium text-marine/80">{t(bloc.title)}</figcaption>
        <p className="text-2xs text-marine/60">Effectifs : les écarts reflètent d'abord la taille des territoires.</p>
        <table className="text-xs">
          <tbody>
            {lignes.map((r, i) => (
              <tr key={i}>
                <th scope="row" className="text-left font-normal">
                  {t(r.territory)}
                </th>
                <td className="text-right text-marine">
                  {t(r.display)} <span className="text-muted">{t(bloc.unit)}</span>
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      </figure>
    );
  }
  const largeurs = comparisonBars(lignes);
  return (
    <figure className="flex flex-col gap-1.5">
      <figcaption className="text-xs font-medium text-marine/80">{t(bloc.title)}</figcaption>
      {largeurs && (
        <div role="img" aria-label={t(bloc.summary)} className="grid grid-cols-[7rem_1fr_auto] items-center gap-x-2 gap-y-1 text-2xs">
          {lignes.map((r, i) => (
            <div key={i} className="contents" data-ligne="">
              <span className="truncate">{t(r.territory)}</span>
              <span className="h-2 rounded-full bg-sand/40">
                <span className="block h-full rounded-full bg-teal/70" style={{ width: `${largeurs[i] ?? 0}%` }} />
              </span>
              <span className="text-marine">{t(r.display)}</span>
            </div>
          ))}
        </div>
      )}
    </figure>
  );
}

function BlocAlternatives({ bloc }: { bloc: Objet }) {
  return (
    <div className="flex flex-col gap-1">
      <h4 className="text-xs font-medium text-marine/80">Autres repères disponibles</h4>
      <p className="text-2xs text-muted">Distincts de la valeur demandée, qu'ils ne remplacent pas.</p>
      <ul className="flex flex-col gap-0.5">
        {objets(bloc.items).map((it, i) => (
          <li key={i} className="text-xs text-text">
            <span className="font-medium text-marine">{t(it.display)}</span> — {t(it.territory)}, {t(it.period)}{' '}
            <span className="text-2xs text-muted">({t(it.kind)})</span>
          </li>
        ))}
      </ul>
    </div>
  );
}

function EchelleLigne({ scale, resume }: { scale: Objet; resume: unknown }) {
  const e = lineScale(scale);
  return (
    <div>
      {e && (
        <svg viewBox="0 0 300 24" width="100%" role="img" aria-label={t(resume)} className="block h-6 w-full" preserveAspectRatio="none">
          <line x1={8} x2={292} y1={12} y2={12} stroke={couleurs.sand} strokeWidth={2} strokeLinecap="round" />
          {e.mediane !== null && <rect x={e.mediane - 1} y={6} width={2} height={12} fill={couleurs.marine} opacity={0.6} />}
          {e.national !== null && (
            <rect x={e.national - 3.5} y={8.5} width={7} height={7} transform={`rotate(45 ${e.national} 12)`} fill={couleurs.marine} />
          )}
          <circle data-cible="" cx={e.cible} cy={12} r={5.5} fill={couleurs.teal} stroke={couleurs.surface} strokeWidth={2.5} />
        </svg>
      )}
      <div className="flex justify-between font-mono text-[10px] text-muted">
        <span title={t(scale.min_label)}>{t(scale.min_display)}</span>
        <span title={t(scale.max_label)}>{t(scale.max_display)}</span>
      </div>
    </div>
  );
}

function PuceEvolution({ evolution }: { evolution: Objet }) {
  const Icone = evolution.direction === 'up' ? TrendingUp : evolution.direction === 'down' ? TrendingDown : ArrowRight;
  return (
    <span className="inline-flex items-center gap-1 whitespace-nowrap rounded-full bg-sand/35 px-1.5 text-2xs text-marine">
      <Icone size={11} aria-hidden="true" data-direction={String(evolution.direction ?? '')} />
      {t(evolution.display)} depuis {t(evolution.from_period)}
    </span>
  );
}

function ColonneDroite({ ligne }: { ligne: Objet }) {
  const scale = objet(ligne.scale);
  const rang = objet(ligne.rank);
  const groupe = objet(ligne.group);
  const national = objet(ligne.national);
  const medianes = objets(ligne.group_medians);
  if (ligne.projected === true) return <p>Projection DREES : valeur projetée, pas une observation.</p>;
  if (scale) {
    const rangGroupe = nombre(groupe?.rank);
    return (
      <div className="flex flex-col gap-0.5">
        <EchelleLigne scale={scale} resume={ligne.summary} />
        {(rang || groupe) && (
        <p className="text-text" data-rang="">
          {rang && <strong>{t(rang.display)}</strong>}
          {rang && groupe && ' · '}
          {groupe && (
            <>
              <strong>{rangGroupe === null ? '' : ordinal(rangGroupe)}</strong> sur {String(nombre(groupe.among) ?? '')} du groupe
            </>
          )}
        </p>
        )}
        {(groupe || national) && (
          <p className="inline-flex flex-wrap items-center gap-1">
            {groupe && (
              <>
                <Barre /> groupe <strong>{t(groupe.median_display)}</strong>
              </>
            )}
            {national && (
              <>
                <Diamant /> France <strong>{t(national.display)}</strong>
              </>
            )}
          </p>
        )}
        {medianes.length > 0 && (
          <details>
            <summary className="cursor-pointer text-teal">Médianes des groupes homogènes</summary>
            <ul>
              {medianes.map((m, i) => (
                <li key={i}>
                  {t(m.label)} <strong>{t(m.display)}</strong>
                </li>
              ))}
            </ul>
          </details>
        )}
      </div>
    );
  }
  if (texte(ligne.display) !== null) {
    return (
      <p>
        {national && (
          <>
            France <strong>{t(national.display)}</strong> ·{' '}
          </>
        )}
        Effectif : pas de rang (l'écart reflète la taille du territoire).
      </p>
    );
  }
  return null;
}

function LignePortrait({ ligne }: { ligne: Objet }) {
  const evolution = objet(ligne.evolution);
  const detail = objets(ligne.expanded);
  const avertissements = textes(ligne.caveats);
  const projete = ligne.projected === true;
  return (
    <div data-ligne-portrait="" className="grid gap-x-4 gap-y-1 border-t border-dashed border-sand/70 py-2 first:border-t-0 sm:grid-cols-[1.2fr_1fr]">
      <div className="flex flex-col gap-0.5">
        <p className="text-xs font-medium text-marine">
          {t(ligne.label)}
          {ligne.level === 'national' && <span className="text-2xs font-normal text-muted"> (France)</span>}
        </p>
        {texte(ligne.sublabel) && <p className="text-2xs text-muted">{t(ligne.sublabel)}</p>}
        {texte(ligne.display) !== null ? (
          <div className="flex flex-wrap items-baseline gap-x-2 gap-y-1">
            <span className="font-mono text-lg text-marine">{t(ligne.display)}</span>
            {texte(ligne.period) && <span className="text-2xs text-muted">{projete ? `en ${t(ligne.period)}` : t(ligne.period)}</span>}
            {projete && <span className="rounded-full border border-orange px-1.5 text-2xs text-orange">projection</span>}
            {evolution && <PuceEvolution evolution={evolution} />}
          </div>
        ) : (
          <p className="text-xs italic text-muted">{texte(ligne.absent_note) ?? 'Valeur non publiée.'}</p>
        )}
        {detail.length > 0 && (
          <p className="flex flex-wrap gap-x-3 text-2xs text-text">
            {detail.map((d, i) => (
              <span key={i}>
                {t(d.label)} <strong className="text-marine">{t(d.display)}</strong>
              </span>
            ))}
          </p>
        )}
        {avertissements.length > 0 && (
          <ul className="text-2xs text-marine/60">
            {avertissements.map((a, i) => (
              <li key={i}>{a}</li>
            ))}
          </ul>
        )}
      </div>
      <div className="text-2xs text-muted">
        <ColonneDroite ligne={ligne} />
      </div>
    </div>
  );
}

const typesTerritoire: Record<string, string> = {
  departement: 'Portrait · département',
  region: 'Portrait · région',
  national: 'Portrait · France',
};

function BlocPortrait({ bloc }: { bloc: Objet }) {
  const groupes = textes(bloc.groups);
  const genre = typeof bloc.territory_kind === 'string' ? typesTerritoire[bloc.territory_kind] : undefined;
  return (
    <div className="-mx-3 flex flex-col gap-2 px-3" data-portrait="">
      <p className="inline-flex items-center gap-1 text-2xs font-semibold uppercase tracking-wider text-muted">
        <MapPin size={12} className="text-teal" aria-hidden="true" />
        {genre ?? 'Portrait'}
      </p>
      <p className="flex flex-wrap items-baseline gap-x-2">
        <span className="font-serif text-xl text-marine">{t(bloc.territory)}</span>
        <span className="font-serif text-base text-teal">{t(bloc.title)}</span>
      </p>
      {groupes.length > 0 && (
        <p className="flex flex-wrap gap-1.5">
          {groupes.map((g, i) => (
            <span key={i} className="rounded-full bg-sand/40 px-2 text-2xs text-marine/75">
              Groupe : <strong>{g}</strong>
            </span>
          ))}
        </p>
      )}
      <p className="text-2xs text-muted">
        Dernière année publiée ligne par ligne · évolution sur 5 ans · rang : 1er = valeur la plus élevée
      </p>
      {objets(bloc.rubrics).map((r, i) => {
        const Icone = rubricIcon(r.rubric);
        return (
          <section key={i} className="border-t border-sand/40 pt-2 first-of-type:border-t-0" data-rubrique={String(r.rubric ?? '')}>
            <h4 className="inline-flex items-center gap-1.5 text-2xs font-semibold uppercase tracking-wider text-marine">
              <Icone size={14} strokeWidth={1.75} className="text-teal" aria-hidden="true" />
              {t(r.label)}
            </h4>
            <div>
              {objets(r.lines).map((l, j) => (
                <LignePortrait key={j} ligne={l} />
              ))}
            </div>
          </section>
        );
      })}
    </div>
  );
}

function Bloc({ bloc }: { bloc: Objet }) {
  switch (bloc.kind) {
    case 'position':
    case 'evolution_position':
      return <BlocPosition bloc={bloc} />;
    case 'evolution':
      return <BlocEvolution bloc={bloc} />;
    case 'series':
      return <BlocSerie bloc={bloc} />;
    case 'comparison':
      return <BlocComparaison bloc={bloc} />;
    case 'alternatives':
      return <BlocAlternatives bloc={bloc} />;
    case 'redirect':
      return (
        <BoiteTon ton="info">
          <p>{t(bloc.message)}</p>
        </BoiteTon>
      );
    case 'notice':
      return (
        <BoiteTon ton={bloc.tone} statut>
          <p>{t(bloc.message)}</p>
        </BoiteTon>
      );
    case 'portrait':
      return <BlocPortrait bloc={bloc} />;
    default:
      return null;
  }
}

function Blocs({ carte }: { carte: Objet }) {
  const blocs = liste(carte.blocks).filter(isDrawableBlock) as Objet[];
  if (blocs.length === 0) return null;
  return (
    <div className="flex flex-col gap-3">
      {blocs.map((b, i) => (
        <Garde key={i}>
          <Bloc bloc={b} />
        </Garde>
      ))}
    </div>
  );
}

const couleursBadge: Record<string, string> = {
  provisional: 'bg-orange/10 text-orange',
  bounded: 'bg-sand/50 text-marine/70',
  derived_rate: 'bg-teal-light text-teal',
};

function Definition({ details }: { details: Objet }) {
  const source = t(details.source) + (texte(details.edition) ? ` — ${t(details.edition)}` : '');
  const termes: Array<[string, string]> = [
    ['Définition', t(details.definition)],
    ['Base temporelle', t(details.time_basis)],
    ['Unité de compte', t(details.counting_unit)],
    ['Source', source],
  ];
  if (texte(details.coverage)) termes.push(['Couverture', t(details.coverage)]);
  return (
    <details className="text-2xs text-muted">
      <summary className="inline-flex cursor-pointer list-none items-center">
        Définition et source <ChevronDown size={12} aria-hidden="true" />
      </summary>
      <dl className="mt-1 grid grid-cols-[auto_1fr] gap-x-3 gap-y-0.5 text-text">
        {termes.map(([terme, valeur]) => (
          <div key={terme} className="contents">
            <dt className="font-semibold">{terme}</dt>
            <dd>{valeur}</dd>
          </div>
        ))}
      </dl>
      <Notes notes={details.notes} />
    </details>
  );
}

function CorpsCarte({ carte }: { carte: Objet }) {
  const titre = objet(carte.headline);
  const grand = titre?.kind === 'exact' || titre?.kind === 'bounded';
  const details = objet(carte.details);
  return (
    <div className="flex flex-col gap-2">
      <p className="flex flex-wrap items-baseline gap-x-2">
        <span className="text-sm font-semibold text-marine">{t(carte.title)}</span>
        <span className="text-xs text-muted">{t(carte.subtitle)}</span>
      </p>
      {titre && (
        <div>
          <p className="flex flex-wrap items-baseline gap-x-2">
            <span className={cx('font-serif', grand ? 'text-3xl text-marine' : 'text-xl italic text-marine/60')}>{t(titre.display)}</span>
            {grand && texte(titre.unit) && <span className="text-sm text-text">{t(titre.unit)}</span>}
            {texte(titre.label) && <span className="text-2xs text-muted">{t(titre.label)}</span>}
          </p>
          {texte(titre.note) && <p className="text-2xs text-muted">{t(titre.note)}</p>}
        </div>
      )}
      {objets(carte.badges).length > 0 && (
        <p className="flex flex-wrap gap-1.5">
          {objets(carte.badges).map((b, i) => (
            <span
              key={i}
              data-badge={t(b.kind)}
              className={cx('rounded-sm px-1.5 text-2xs font-medium', (typeof b.kind === 'string' && couleursBadge[b.kind]) || 'bg-sand/40 text-marine/60')}
            >
              {t(b.label)}
            </span>
          ))}
        </p>
      )}
      {textes(carte.caveats).map((c, i) => (
        <p key={i} className="flex items-start gap-1 text-2xs text-marine/65">
          <TriangleAlert size={12} className="mt-0.5 shrink-0 text-orange/80" aria-hidden="true" />
          {c}
        </p>
      ))}
      <Blocs carte={carte} />
      {details && <Definition details={details} />}
    </div>
  );
}

function Carte({ carte }: { carte: Objet }) {
  const classes = 'border-t border-sand/50 p-3 first:border-t-0';
  if (carte.layout === 'portrait') {
    return (
      <article aria-label={`Portrait : ${t(carte.title)}, ${t(carte.subtitle)}`} className={classes}>
        <Blocs carte={carte} />
      </article>
    );
  }
  if (carte.layout === 'secondary') {
    return (
      <details className={classes}>
        <summary className="cursor-pointer text-xs text-marine/60">
          {t(carte.title)} — {t(carte.subtitle)}
        </summary>
        <div className="mt-2">
          <CorpsCarte carte={carte} />
        </div>
      </details>
    );
  }
  return (
    <article aria-label={`${t(carte.title)}, ${t(carte.subtitle)}`} className={classes}>
      <CorpsCarte carte={carte} />
    </article>
  );
}

function Panneau({ vue }: { vue: StatsView }) {
  const idTitre = useId();
  const avis = vue.display === 'notice' ? objet(vue.notice) : null;
  const hypotheses = textes(vue.assumptions);
  const items = textes(avis?.items);
  return (
    <section
      data-bundle={t(vue.bundle_id)}
      aria-labelledby={idTitre}
      className="mb-3 overflow-hidden rounded-md border border-sand bg-surface tabular-nums"
    >
      <div className="flex items-center gap-2 border-b border-sand/60 bg-ivory/60 px-3 py-2">
        <ChartColumn size={14} className="text-teal" aria-hidden="true" />
        <h3 id={idTitre} className="text-xs font-semibold text-marine/75">
          {titrePanneau}
        </h3>
        <span className="ml-auto text-2xs text-muted">Calcul VANTREL · sources publiques</span>
      </div>
      {avis && (
        <BoiteTon ton={avis.tone} statut className="m-3">
          {texte(avis.title) && <p className="font-semibold">{t(avis.title)}</p>}
          {texte(avis.message) && <p>{t(avis.message)}</p>}
          {items.length > 0 && (
            <ul className="list-disc pl-4">
              {items.map((x, i) => (
                <li key={i}>{x}</li>
              ))}
            </ul>
          )}
        </BoiteTon>
      )}
      {hypotheses.length > 0 && (
        <ul className="flex flex-col gap-0.5 px-3 pt-2 text-2xs text-muted">
          {hypotheses.map((h, i) => (
            <li key={i} className="flex items-start gap-1">
              <Info size={12} className="mt-0.5 shrink-0" aria-hidden="true" />
              {h}
            </li>
          ))}
        </ul>
      )}
      <div>
        {vue.cards.map((c, i) => {
          const carte = objet(c);
          return carte ? (
            <Garde key={i}>
              <Carte carte={carte} />
            </Garde>
          ) : null;
        })}
      </div>
    </section>
  );
}

/**
 * The panel of a validated view; whatever fails while drawing it leaves the answer as it is.
 * An answer's view never changes once set, so the panel is drawn again only for another view,
 * not each time the answer around it grows.
 */
export const StatsPanel = memo(function StatsPanel({ vue }: { vue: StatsView }) {
  return (
    <Garde cle={vue}>
      <Panneau vue={vue} />
    </Garde>
  );
});
