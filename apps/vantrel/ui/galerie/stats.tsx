// The statistics panel in the test gallery: the fixture views, a view whose drawing throws, and a
// slot where the browser tests mount any view through `window.__stats`.
import { useEffect, useState } from 'react';
import { parseStatsView, StatsPanel, type StatsView } from '../src/stats';
import departement from '../tests/fixtures/stats/departement.json';
import avis from '../tests/fixtures/stats/avis.json';

/** A view of three cards whose middle one throws while it is drawn. */
function vueFautive(): unknown {
  const carte = (title: string) => ({ id: title, layout: 'main', title, subtitle: 'Somme', blocks: [{ kind: 'redirect', message: `Message ${title}` }] });
  const fautive = carte('Fautive');
  Object.defineProperty(fautive, 'title', {
    get() {
      throw new Error('carte illisible');
    },
  });
  return { schema_version: 'stats.view.v1', display: 'full', bundle_id: 'faute', cards: [carte('Avant'), fautive, carte('Après')], sources: [] };
}

/** A view whose very list of cards throws when it is read. */
function panneauFautif(): unknown {
  const v = { schema_version: 'stats.view.v1', display: 'full', bundle_id: 'panneau', cards: [] as unknown[], sources: [] };
  const cartes = new Proxy([], {
    get(cible, cle, recepteur) {
      if (cle === 'map') throw new Error('cartes illisibles');
      return Reflect.get(cible, cle, recepteur);
    },
  });
  v.cards = cartes;
  return v;
}

function Reponse({ testid, vue, texte }: { testid: string; vue: StatsView | null; texte: string }) {
  return (
    <div data-testid={testid} className="w-full max-w-chat rounded-lg border border-sand bg-surface p-4">
      {vue && <StatsPanel vue={vue} />}
      <p className="text-sm text-text">{texte}</p>
    </div>
  );
}

export function SectionStats() {
  const [essai, setEssai] = useState<{ vue: StatsView | null; n: number }>({ vue: null, n: 0 });
  useEffect(() => {
    (window as unknown as { __stats: (v: unknown) => boolean }).__stats = (v) => {
      const vue = parseStatsView(v);
      setEssai((e) => ({ vue, n: e.n + 1 }));
      return vue !== null;
    };
  }, []);
  return (
    <section className="flex flex-col gap-3">
      <h2 className="font-serif text-lg text-marine">Statistiques</h2>
      <div className="flex flex-col gap-6">
        <Reponse testid="stats-departement" vue={parseStatsView(departement)} texte="Texte de la réponse (vue complète)." />
        <Reponse testid="stats-avis" vue={parseStatsView(avis)} texte="Texte de la réponse (avis)." />
        <Reponse testid="stats-fautive" vue={parseStatsView(vueFautive())} texte="Texte de la réponse (carte fautive)." />
        <Reponse testid="stats-panneau-fautif" vue={parseStatsView(panneauFautif())} texte="Texte de la réponse (panneau fautif)." />
        <div data-testid="stats-essai" data-rendu={essai.n}>
          {essai.vue && <StatsPanel key={essai.n} vue={essai.vue} />}
        </div>
      </div>
    </section>
  );
}
