import type { ComponentType } from 'react';
import { Clock, Folder, House, Info, MessageSquare, PenLine, Plus, Search, Settings, Trash2 } from 'lucide-react';
import { Brand, StatusBadge, cx, type StatusTone } from '../composants';
import { nomCompte, type ProfilCompte } from '../compte/profil';
import type { Etat } from '../moteur/etat';
import { message } from '../natif/pont';
import { libelleDate, libelleMessages } from './dates';
import { ProfileMenu } from './ProfileMenu';
import type { ResumeAffiche } from './types';

interface SidebarProps {
  page: string;
  aller: (page: string) => void;
  etat: Etat | null;
  conversations: ResumeAffiche[];
  conversationActive: string | null;
  ouvrirConversation: (id: string) => void;
  nouvelleConversation: () => void;
  supprimerConversation: (id: string) => void;
  profil: ProfilCompte | null;
}

type Icone = ComponentType<{ size?: number; 'aria-hidden'?: boolean | 'true' }>;

function Entree({ icone: I, libelle, detail, actif, onClick }: {
  icone: Icone;
  libelle: string;
  detail?: string;
  actif: boolean;
  onClick: () => void;
}) {
  return (
    <button
      type="button"
      onClick={onClick}
      aria-current={actif ? 'page' : undefined}
      className={cx(
        'flex w-full cursor-pointer items-center gap-3 rounded-md px-3 py-2 text-left text-sm text-marine hover:bg-teal-pale/60',
        actif && 'bg-teal-pale font-medium',
      )}
    >
      <I size={16} aria-hidden="true" />
      <span className="flex flex-col">
        <span>{libelle}</span>
        {detail !== undefined && <span className="text-2xs font-normal text-muted">{detail}</span>}
      </span>
    </button>
  );
}

function badgeMoteur(etat: Etat | null): { tone: StatusTone; detail: string } {
  if (etat?.statut === 'pret') return { tone: 'available', detail: 'Modèle chargé' };
  if (etat?.statut === 'erreur') return { tone: 'current', detail: 'Modèle indisponible' };
  return { tone: 'future', detail: 'Préparation du modèle…' };
}

/** A title cut to what two lines can show, so that very long titles cost the list nothing. */
function apercu(titre: string, max = 240): string {
  if (titre.length <= max) return titre;
  let n = 0;
  let fin = 0;
  for (const c of titre) {
    if (++n > max) break;
    fin += c.length;
  }
  return `${titre.slice(0, fin)}…`;
}

async function confirmerSuppression(id: string, supprimer: (id: string) => void) {
  let choix: string | null = null;
  try {
    choix = await message(
      "La conversation et son coffre (les vraies valeurs protégées) seront supprimés de cet ordinateur.",
      { titre: 'Supprimer la conversation ?', genre: 'avertissement', boutons: ['Supprimer', 'Annuler'] },
    );
  } catch {
    return;
  }
  if (choix === 'Supprimer') supprimer(id);
}

/** The column beside every page but the home page. */
export function Sidebar(p: SidebarProps) {
  const badge = badgeMoteur(p.etat);
  return (
    <aside className="flex h-full w-[17rem] shrink-0 flex-col border-r border-sand bg-ivory">
      <div className="px-4 pt-4 pb-3">
        <button type="button" aria-label="Accueil" className="cursor-pointer" onClick={() => p.aller('accueil')}>
          <Brand />
        </button>
      </div>
      <nav aria-label="Navigation principale" className="flex flex-col gap-0.5 px-2">
        <Entree icone={House} libelle="Accueil" actif={p.page === 'accueil'} onClick={() => p.aller('accueil')} />
        <Entree
          icone={Search}
          libelle="Interroger VANTREL"
          actif={p.page === 'interroger'}
          onClick={() => p.aller('interroger')}
        />
        <Entree
          icone={PenLine}
          libelle="Protection des données"
          detail="Propulsé par Merovan"
          actif={p.page === 'protection'}
          onClick={() => p.aller('protection')}
        />
      </nav>
      <section aria-label="Conversations récentes" className="mt-4 flex min-h-0 flex-1 flex-col px-2">
        <div className="flex items-center justify-between px-3 pb-1">
          <h2 className="text-2xs font-semibold whitespace-nowrap uppercase tracking-wider text-muted">Conversations récentes</h2>
          <button
            type="button"
            title="Nouvelle conversation"
            onClick={p.nouvelleConversation}
            className="inline-flex cursor-pointer items-center gap-1 rounded-sm px-1.5 py-0.5 text-2xs text-teal hover:bg-teal-pale"
          >
            <Plus size={12} aria-hidden="true" />
            Nouvelle
          </button>
        </div>
        <div data-testid="liste-conversations" className="min-h-0 flex-1 overflow-y-auto">
          {p.conversations.length === 0 ? (
            <p className="px-3 py-2 text-xs text-muted">
              Aucune conversation pour l'instant. Elles sont conservées sur cet ordinateur uniquement, chiffrées.
            </p>
          ) : (
            <ul className="flex flex-col gap-0.5">
              {p.conversations.map((c) => {
                const active = p.page === 'interroger' && c.id === p.conversationActive;
                return (
                  <li key={c.id} className="group relative">
                    <button
                      type="button"
                      onClick={() => p.ouvrirConversation(c.id)}
                      aria-current={active ? 'true' : undefined}
                      className={cx(
                        'flex w-full cursor-pointer items-start gap-2 rounded-md py-2 pr-8 pl-3 text-left hover:bg-teal-pale/60',
                        active && 'bg-teal-pale',
                      )}
                    >
                      <MessageSquare size={14} aria-hidden="true" className="mt-0.5 shrink-0 text-muted" />
                      <span className="flex min-w-0 flex-col">
                        <span className="line-clamp-2 text-sm break-words text-marine">{apercu(c.titre)}</span>
                        <span className="text-2xs text-muted">
                          {libelleDate(c.modifie_le)} · {libelleMessages(c.messages)}
                        </span>
                      </span>
                    </button>
                    <button
                      type="button"
                      aria-label="Supprimer la conversation"
                      onClick={() => void confirmerSuppression(c.id, p.supprimerConversation)}
                      className="absolute top-2 right-1.5 hidden cursor-pointer rounded-sm p-1 text-muted group-hover:block group-focus-within:block hover:text-orange"
                    >
                      <Trash2 size={14} aria-hidden="true" />
                    </button>
                  </li>
                );
              })}
            </ul>
          )}
        </div>
      </section>
      <nav aria-label="Navigation secondaire" className="flex flex-col gap-0.5 border-t border-sand px-2 pt-2">
        <Entree icone={Clock} libelle="Historique" actif={p.page === 'historique'} onClick={() => p.aller('historique')} />
        <Entree icone={Folder} libelle="Documents" actif={p.page === 'documents'} onClick={() => p.aller('documents')} />
        <Entree
          icone={Settings}
          libelle="Paramètres"
          actif={p.page === 'parametres'}
          onClick={() => p.aller('parametres')}
        />
      </nav>
      <div className="flex flex-col gap-2 px-5 py-3" data-testid="badges">
        <StatusBadge tone={badge.tone} label="Merovan (local)" detail={badge.detail} />
        <StatusBadge tone="available" label="VANTREL en ligne" detail="Seul le texte protégé est envoyé" />
      </div>
      <div className="flex items-center gap-3 border-t border-sand px-4 py-3">
        <ProfileMenu profile={p.profil} vers="haut" />
        <div className="flex min-w-0 flex-1 flex-col">
          <span className="truncate text-sm text-marine" data-testid="nom-compte">
            {nomCompte(p.profil)}
          </span>
          <span className="text-2xs text-muted">VANTREL Desktop v{p.etat?.version ?? '…'}</span>
        </div>
        <button
          type="button"
          aria-label="À propos et modèle"
          onClick={() => p.aller('parametres')}
          className="cursor-pointer rounded-sm p-1 text-muted hover:text-marine"
        >
          <Info size={16} aria-hidden="true" />
        </button>
      </div>
    </aside>
  );
}
