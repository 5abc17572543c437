/** The conversation with the assistant: its messages, the answer as it streams, facts, feedback and export. */
import { useEffect, useMemo, useRef, useState } from 'react';
import { FileDown, LoaderCircle } from 'lucide-react';
import { Composer, type PieceJointe } from '../apercu/Composer';
import { MessageItem } from '../apercu/MessageItem';
import { LoadingIndicator } from '../composants';
import { exportConversationPdf } from '../export/exporter';
import type { Etat } from '../moteur/etat';
import { invoke } from '../natif/pont';
import { Garde } from '../reponse/Garde';
import type { ChatMessage } from '../reponse/messages';
import { ReidentificationContext, restorePlaceholders, valeursDe, type Reidentification } from '../reponse/placeholders';
import { SourcesList } from '../reponse/SourcesList';
import { textes } from '../textes';
import { TurnController, type EtatConversation } from './controleur';
import { showsDossier } from './dossier';
import { AnswerItem, FactsPanel, FeedbackBar, StageIndicator } from './pieces';

export interface ConversationScreenProps {
  conversationId: string | null;
  onConversation: (id: string) => void;
  onTourTermine: () => void;
  initialQuestion: string;
  onInitialQuestionUsed: () => void;
  etat: Etat | null;
}

/** The controller's state, drawn at most once per frame however fast the stream comes. */
function useEtatParImage(ctl: TurnController): EtatConversation {
  const [etat, setEtat] = useState(ctl.state);
  useEffect(() => {
    let image = 0;
    const arreter = ctl.subscribe(() => {
      if (image === 0) {
        image = requestAnimationFrame(() => {
          image = 0;
          setEtat(ctl.state);
        });
      }
    });
    setEtat(ctl.state);
    return () => {
      arreter();
      cancelAnimationFrame(image);
    };
  }, [ctl]);
  return etat;
}

/** Messages as the export takes them: answers with their values restored. */
const pourExport = (messages: readonly ChatMessage[], valeurs: ReadonlyMap<string, string>): ChatMessage[] =>
  messages.map((m) => (m.role === 'assistant' ? { ...m, content: restorePlaceholders(m.content, valeurs) } : m));

const envoyerRetour = (verdict: 'useful' | 'review', raison: string | null) => invoke('assistant_retour', { verdict, raison });

function Conversation(p: ConversationScreenProps) {
  const [ctl] = useState(() => new TurnController());
  ctl.rappels = { onConversation: p.onConversation, onTourTermine: p.onTourTermine };
  const etat = useEtatParImage(ctl);
  const [texte, setTexte] = useState('');
  const [piece, setPiece] = useState<PieceJointe | null>(null);
  const [exportEnCours, setExportEnCours] = useState(false);
  const questionUtilisee = useRef(false);

  useEffect(() => {
    ctl.ouvrir(p.conversationId);
  }, [ctl, p.conversationId]);
  useEffect(() => () => ctl.quitter(), [ctl]);

  useEffect(() => {
    if (questionUtilisee.current || p.initialQuestion === '' || p.conversationId !== null) return;
    if (ctl.state.messages.length > 0 || ctl.state.busy) return;
    questionUtilisee.current = true;
    p.onInitialQuestionUsed();
    ctl.send(p.initialQuestion);
  });

  const valeurs = useMemo(() => valeursDe(etat.correspondance), [etat.correspondance]);
  const reidentification = useMemo<Reidentification>(() => ({ actif: true, valeurs }), [valeurs]);
  const titre = etat.titre !== null ? restorePlaceholders(etat.titre, valeurs) : 'Interroger VANTREL';
  const dernier = etat.messages.at(-1);

  const exporter = () => {
    setExportEnCours(true);
    exportConversationPdf(pourExport(etat.messages, valeurs))
      .catch((e: unknown) => console.error('Export PDF impossible', e))
      .finally(() => setExportEnCours(false));
  };

  return (
    <ReidentificationContext.Provider value={reidentification}>
      <div className="mx-auto flex w-full max-w-chat flex-col gap-5">
        <div className="flex items-center gap-3">
          <h1 className="min-w-0 flex-1 truncate font-serif text-[1.9rem] text-marine" title={titre}>
            {titre}
          </h1>
          {etat.messages.length > 0 && (
            <button
              type="button"
              aria-label={textes.chat.export}
              disabled={exportEnCours || etat.busy}
              onClick={exporter}
              className="inline-flex shrink-0 items-center gap-1.5 rounded-md border border-sand bg-surface px-3 py-1.5 text-xs text-marine cursor-pointer disabled:cursor-not-allowed disabled:opacity-50"
            >
              {exportEnCours ? (
                <>
                  <LoaderCircle aria-hidden="true" size={14} className="animate-spin" /> {textes.chat.exporting}
                </>
              ) : (
                <>
                  <FileDown aria-hidden="true" size={14} /> {textes.chat.export}
                </>
              )}
            </button>
          )}
        </div>

        {etat.messages.length === 0 && (
          <p className="text-sm text-text">
            Posez une question sur le secteur social et médico-social. Avant tout envoi, elle est protégée sur cet ordinateur :
            vous voyez exactement ce qui partira, et seuls des pseudonymes sont transmis.
          </p>
        )}

        <div className="flex flex-col gap-4" data-testid="messages">
          {etat.messages.map((m) =>
            m.role === 'user' ? (
              <div key={m.id} data-testid={`message-${m.id}`}>
                <MessageItem
                  message={m}
                  confirm={() => ctl.confirm()}
                  modify={() => {
                    const q = ctl.cancelPending();
                    if (q !== null) setTexte(q);
                  }}
                  retryProtection={() => ctl.retryProtection()}
                />
              </div>
            ) : (
              <AnswerItem key={m.id} message={m} />
            ),
          )}
          {dernier?.role === 'assistant' && !dernier.done && (
            <div aria-live="polite">
              <StageIndicator message={dernier} />
            </div>
          )}
          {dernier?.role === 'assistant' && dernier.done && (
            <>
              {dernier.sources.length > 0 && (
                <Garde>
                  <SourcesList items={dernier.sources} />
                </Garde>
              )}
              {dernier.content !== '' && <FeedbackBar key={dernier.id} envoyer={envoyerRetour} />}
            </>
          )}
        </div>

        {!etat.busy && showsDossier(etat.dossier) && <FactsPanel dossier={etat.dossier} retirer={(i) => ctl.forgetFait(i)} />}

        <div className="sticky bottom-0 flex flex-col gap-2 bg-ivory pt-2 pb-4">
          <Composer
            texte={texte}
            setTexte={setTexte}
            envoyer={(q) => {
              if (ctl.send(q, piece !== null ? [piece.chemin] : [])) {
                setTexte('');
                setPiece(null);
              }
            }}
            disabled={etat.busy}
            piece={piece}
            setPiece={setPiece}
          />
          <p className="text-center text-2xs text-muted">
            VANTREL peut se tromper. Vérifiez les sources avant toute décision importante. Les conversations sont conservées sur
            cet ordinateur uniquement, chiffrées.
          </p>
        </div>
      </div>
    </ReidentificationContext.Provider>
  );
}

/** The page `interroger`: the conversation once the local engine is ready. */
export function ConversationScreen(p: ConversationScreenProps) {
  return (
    <section
      aria-label="Interroger VANTREL"
      data-conversation={p.conversationId ?? ''}
      data-question={p.initialQuestion}
      className="flex min-h-full w-full flex-col px-8 pt-8"
    >
      {p.etat?.statut === 'pret' ? (
        <Conversation {...p} />
      ) : p.etat?.statut === 'erreur' ? (
        <p className="m-auto text-center text-sm text-orange">Protection locale indisponible : {p.etat.message}</p>
      ) : (
        <div className="m-auto">
          <LoadingIndicator message="Préparation du modèle de protection…" />
        </div>
      )}
    </section>
  );
}
