import { useEffect, useRef, useState } from 'react';
import { MessageSquare } from 'lucide-react';
import { Card, LoaderMark, TabBar } from '../composants';
import { libelleMessages } from '../ecrans/dates';
import type { ResumeAffiche } from '../ecrans/types';
import { invoke } from '../natif/pont';
import { debutEmpreinte, libelleHorodatage, lireJournal, tailleJournal, type Envoi } from './journal';

const onglets = [
  { id: 'conversations', libelle: 'Conversations' },
  { id: 'journal', libelle: 'Journal des envois' },
] as const;

/**
 * A title as its one truncated line can show it: a line of the page never shows 400 characters,
 * and laying out whole very long titles on one line makes a long list slow to draw.
 */
const debutTitre = (titre: string) => (titre.length > 400 ? titre.slice(0, 400) : titre);

function Conversations({ conversations, ouvrir }: { conversations: ResumeAffiche[]; ouvrir: (id: string) => void }) {
  return (
    <Card className="animate-apparition">
      {conversations.length === 0 ? (
        <p className="p-5 text-sm text-muted">Aucune conversation pour l'instant.</p>
      ) : (
        <ul className="divide-y divide-sand">
          {conversations.map((c) => (
            <li key={c.id}>
              <button
                type="button"
                onClick={() => ouvrir(c.id)}
                className="flex w-full cursor-pointer items-center gap-3 px-5 py-3 text-left hover:bg-ivory"
              >
                <MessageSquare aria-hidden="true" size={16} className="shrink-0 text-muted" />
                <span className="flex min-w-0 flex-col">
                  <span className="truncate text-sm text-marine">{debutTitre(c.titre)}</span>
                  <span className="text-xs text-muted">
                    {libelleHorodatage(c.modifie_le)} · {libelleMessages(c.messages)}
                  </span>
                </span>
              </button>
            </li>
          ))}
        </ul>
      )}
    </Card>
  );
}

function Journal({ lignes }: { lignes: Envoi[] | null }) {
  return (
    <Card className="flex flex-col gap-4 p-5" data-testid="journal">
      <p className="text-sm text-text">
        Chaque envoi vers VANTREL est consigné ici : la route, la taille et l'empreinte SHA-256 du texte protégé
        transmis. Le contenu lui-même n'est pas recopié dans le journal.
      </p>
      {lignes === null ? (
        <p className="text-sm italic text-muted">Chargement…</p>
      ) : lignes.length === 0 ? (
        <p className="text-sm text-muted">Aucun envoi pour l'instant : rien n'a quitté cet ordinateur.</p>
      ) : (
        <table className="w-full text-left text-sm">
          <thead className="bg-teal-pale text-xs text-marine">
            <tr>
              {['Date', 'Route', 'Taille', 'Empreinte', 'Issue'].map((t) => (
                <th key={t} className="px-3 py-2 font-medium">
                  {t}
                </th>
              ))}
            </tr>
          </thead>
          <tbody>
            {lignes.map((e, i) => (
              <tr key={i} className={i % 2 === 1 ? 'bg-ivory' : undefined}>
                <td className="px-3 py-2 whitespace-nowrap">{libelleHorodatage(e.horodatage)}</td>
                <td className="px-3 py-2 font-mono text-xs break-words">{e.route}</td>
                <td className="px-3 py-2 tabular-nums whitespace-nowrap">{tailleJournal(e.octets)}</td>
                <td className="px-3 py-2 font-mono text-xs" title={e.empreinte}>
                  {debutEmpreinte(e.empreinte)}
                </td>
                <td className="px-3 py-2 break-words">{e.statut}</td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
    </Card>
  );
}

/** The stored conversations and the sending journal. */
export function HistoryScreen(p: { conversations: ResumeAffiche[]; ouvrirConversation: (id: string) => void }) {
  const [onglet, setOnglet] = useState<string>('conversations');
  const [lignes, setLignes] = useState<Envoi[] | null>(null);
  // Each reading of the journal has a number; only the latest one's answer is shown.
  const derniere = useRef(0);

  useEffect(() => () => void (derniere.current = -1), []);

  const choisir = (id: string) => {
    setOnglet(id);
    if (id !== 'journal' || id === onglet) return;
    const n = ++derniere.current;
    invoke('journal_envois').then(
      (v) => n === derniere.current && setLignes(lireJournal(v)),
      () => n === derniere.current && setLignes([]),
    );
  };

  return (
    <section aria-label="Historique" className="mx-auto flex w-full max-w-[60rem] flex-col gap-4 px-8 py-8">
      <h1 className="font-serif text-2xl text-marine">Historique</h1>
      <p className="text-sm text-text">
        Tout est conservé sur cet ordinateur uniquement, dans une base chiffrée. Rien n'est stocké en ligne.
      </p>
      <TabBar onglets={onglets} actif={onglet} onChange={choisir} />
      {onglet === 'conversations' ? (
        <Conversations conversations={p.conversations} ouvrir={p.ouvrirConversation} />
      ) : (
        <Journal lignes={lignes} />
      )}
    </section>
  );
}

/** The documents page: a feature still to come. */
export function DocumentsPlaceholder({ titre, texte }: { titre: string; texte: string }) {
  return (
    <section aria-label={titre} className="mx-auto flex w-full max-w-page flex-col gap-4 px-8 py-8">
      <h1 className="font-serif text-2xl text-marine">{titre}</h1>
      <div className="flex flex-col items-center gap-4 py-16 text-center">
        <LoaderMark size={96} />
        <p className="max-w-md text-sm text-text">{texte}</p>
        <p className="text-sm text-muted">Disponible dans une prochaine version.</p>
      </div>
    </section>
  );
}
