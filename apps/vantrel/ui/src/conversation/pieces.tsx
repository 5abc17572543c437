/** The conversation screen's parts: the answer, the stage indicator, the facts panel, the feedback bar. */
import { useState } from 'react';
import { ChevronDown, ThumbsDown, ThumbsUp, X } from 'lucide-react';
import { BrandMark, cx, prefersReducedMotion } from '../composants';
import { AnswerMarkdown } from '../reponse/AnswerMarkdown';
import { Garde } from '../reponse/Garde';
import type { AnswerMessage } from '../reponse/messages';
import { StatsPanel } from '../stats';
import { textes } from '../textes';
import type { Dossier } from './dossier';

/** An answer of the assistant: statistics, text (a caret while it grows), then its themes. */
export function AnswerItem({ message }: { message: AnswerMessage }) {
  if (!message.done && message.content === '' && message.stats === null) return null;
  return (
    <div className="flex gap-3" data-testid="message-reponse">
      <BrandMark size={34} className="shrink-0" />
      <div className="min-w-0 flex-1 rounded-[12px] border border-sand bg-white/85 px-4 py-3">
        {message.stats !== null && (
          <Garde>
            <StatsPanel vue={message.stats} />
          </Garde>
        )}
        <AnswerMarkdown texte={message.content} />
        {!message.done && (
          <span aria-hidden="true" data-testid="curseur" className="ml-0.5 inline-block h-4 w-1.5 animate-pulse bg-teal/60 align-middle" />
        )}
        {message.done && message.themes.length > 0 && (
          <div className="mt-3 flex flex-wrap gap-1.5 border-t border-sand/60 pt-2" data-testid="themes">
            {message.themes.map((t, i) => (
              <span key={i} className="rounded-full bg-teal-pale px-2 py-0.5 text-2xs text-teal">{t}</span>
            ))}
          </div>
        )}
      </div>
    </div>
  );
}

/** The stage the assistant reports before its first words. */
export function StageIndicator({ message }: { message: AnswerMessage }) {
  const calme = prefersReducedMotion();
  if (message.content !== '' || message.progress === '') return null;
  return (
    <div role="status" aria-label={message.progress} className="flex items-center gap-3 rounded-[12px] border border-sand bg-surface px-4 py-3">
      <svg aria-hidden="true" viewBox="0 0 48 32" className="h-8 w-12 shrink-0">
        <polyline
          points="4,26 17,20 30,13 43,6"
          pathLength={100}
          fill="none"
          stroke="var(--color-teal)"
          strokeWidth="1.5"
          strokeDasharray="100"
          className={calme ? undefined : 'animate-etape-ligne'}
        />
        {[
          [4, 26],
          [17, 20],
          [30, 13],
          [43, 6],
        ].map(([x, y], i) => (
          <circle
            key={i}
            cx={x}
            cy={y}
            r="3"
            fill="var(--color-sand)"
            className={calme ? undefined : 'animate-etape-point'}
            style={calme ? undefined : { animationDelay: `${i * 0.35}s` }}
          />
        ))}
      </svg>
      <div>
        <p className="text-sm font-semibold text-marine">Traitement de votre demande</p>
        <p className="text-xs italic text-text">{message.progress}</p>
      </div>
    </div>
  );
}

/** The facts the assistant keeps, each withdrawable. */
export function FactsPanel({ dossier, retirer }: { dossier: Dossier; retirer: (index: number) => void }) {
  return (
    <section aria-label={textes.dossier.title} className="flex flex-col gap-2 rounded-[12px] border border-sand bg-surface px-4 py-3">
      {dossier.faits.length > 0 && (
        <>
          <h2 className="text-sm font-semibold text-marine">{textes.dossier.title}</h2>
          <ul className="flex flex-wrap gap-1.5">
            {dossier.faits.map((f, i) => (
              <li key={`${i}-${f}`} className="inline-flex items-center gap-1 rounded-full border border-sand bg-ivory px-2.5 py-1 text-xs text-marine">
                {f}
                <button
                  type="button"
                  aria-label={`${textes.dossier.remove} « ${f} »`}
                  onClick={() => retirer(i)}
                  className="rounded-full p-0.5 text-muted hover:text-marine cursor-pointer"
                >
                  <X aria-hidden="true" size={12} />
                </button>
              </li>
            ))}
          </ul>
          <p className="text-xs text-muted">{textes.dossier.hint}</p>
        </>
      )}
      {dossier.sujets_varies && <p className="text-xs italic text-text">{textes.dossier.varied}</p>}
    </section>
  );
}

type EtatRetour = 'idle' | 'review' | 'sending' | 'done' | 'error';
type Raison = keyof typeof textes.feedback.reasons;

/** "Utile" or "À revoir" with a reason, about the last answer. */
export function FeedbackBar({ envoyer }: { envoyer: (verdict: 'useful' | 'review', raison: string | null) => Promise<unknown> }) {
  const [etat, setEtat] = useState<EtatRetour>('idle');
  const [raison, setRaison] = useState<Raison | null>(null);
  const envoi = (verdict: 'useful' | 'review', r: string | null) => {
    setEtat('sending');
    envoyer(verdict, r).then(
      () => setEtat('done'),
      () => setEtat('error'),
    );
  };
  if (etat === 'done') return <p className="text-xs italic text-muted">Merci pour votre retour.</p>;
  if (etat === 'error') {
    return (
      <p className="flex items-center gap-2 text-xs text-text">
        Envoi impossible.
        <button type="button" onClick={() => setEtat('idle')} className="underline cursor-pointer">
          Réessayer
        </button>
      </p>
    );
  }
  const occupe = etat === 'sending';
  const bouton = 'inline-flex items-center gap-1.5 rounded-md border px-2.5 py-1 text-xs cursor-pointer disabled:cursor-not-allowed disabled:opacity-60';
  return (
    <div className="flex flex-col gap-2" data-testid="retour">
      <div className="flex gap-2">
        <button type="button" disabled={occupe} onClick={() => envoi('useful', null)} className={cx(bouton, 'border-sand text-marine')}>
          <ThumbsUp aria-hidden="true" size={14} /> {textes.feedback.useful}
        </button>
        <button
          type="button"
          disabled={occupe}
          aria-expanded={etat === 'review'}
          onClick={() => setEtat((e) => (e === 'review' ? 'idle' : 'review'))}
          className={cx(bouton, etat === 'review' ? 'border-orange text-orange' : 'border-sand text-marine')}
        >
          <ThumbsDown aria-hidden="true" size={14} /> {textes.feedback.toReview}
          <ChevronDown aria-hidden="true" size={12} />
        </button>
      </div>
      {etat === 'review' && (
        <div className="flex flex-wrap items-center gap-1.5">
          {(Object.entries(textes.feedback.reasons) as Array<[Raison, string]>).map(([cle, libelle]) => (
            <button
              key={cle}
              type="button"
              aria-pressed={raison === cle}
              onClick={() => setRaison((r) => (r === cle ? null : cle))}
              className={cx('rounded-full border px-2.5 py-1 text-xs cursor-pointer', raison === cle ? 'border-teal bg-teal-pale text-teal' : 'border-sand text-marine')}
            >
              {libelle}
            </button>
          ))}
          <button
            type="button"
            disabled={raison === null}
            onClick={() => envoi('review', raison)}
            className="rounded-md bg-teal px-3 py-1 text-xs font-medium text-white cursor-pointer disabled:cursor-not-allowed disabled:bg-teal/40"
          >
            Envoyer
          </button>
        </div>
      )}
    </div>
  );
}
