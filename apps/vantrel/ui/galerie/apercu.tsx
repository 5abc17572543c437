// The question composer and the protection preview, on records built from a recorded preview answer.
import { useState } from 'react';
import fixture from '../harnais/fixtures/assistant_preparer.json';
import { Composer, type PieceJointe } from '../src/apercu/Composer';
import { MessageItem } from '../src/apercu/MessageItem';
import { protectionDeApercu, protectionEchouee, type Apercu, type PieceRecord, type UserMessage } from '../src/apercu/records';

const apercu = fixture.reponse.ok as unknown as Apercu;
const question = apercu.question.texte_original;
const protection = protectionDeApercu(apercu);

const piece = (filename: string, original_text: string, valeurs: Array<[string, string, string]>): PieceRecord => {
  const entities = valeurs.map(([text, label, pseudo]) => {
    const start = original_text.indexOf(text);
    return { text, label, pseudo, start, end: start + text.length };
  });
  return { filename, original_text, entities, total: entities.length };
};

const pieces = [
  piece('note-vide.txt', 'Aucune donnée personnelle ici.', []),
  piece('courrier-caf.docx', 'Courrier adressé à Julien Marchand.', [['Julien Marchand', 'PER', '<PER_2>']]),
  piece('Compte rendu de synthèse annuelle.pdf', 'Rencontre avec Claire Fontaine le 12 mars 2026.', [
    ['Claire Fontaine', 'PER', '<PER_1>'],
    ['12 mars 2026', 'DATE', '<DATE_1>'],
  ]),
];

const message = (id: string, m: Partial<UserMessage>): UserMessage => ({
  id,
  role: 'user',
  content: question,
  pseudoPending: false,
  awaitingConfirm: true,
  pseudo: protection,
  ...m,
});

const messages: UserMessage[] = [
  message('apercu', { pseudo: { ...protection, attachments: pieces } }),
  message('en-clair-1', { pseudo: { ...protection, en_clair: ['Fontaine'] } }),
  message('en-clair-2', { pseudo: { ...protection, en_clair: ['Fontaine', 'Marchand'] } }),
  message('echec', { pseudo: protectionEchouee('Le moteur se prépare, encore quelques secondes.') }),
  message('rien', { content: 'Quelles aides pour le maintien à domicile ?', pseudo: { ...protection, entities: [], total: 0 } }),
  message('en-cours', { pseudoPending: true, awaitingConfirm: false, pseudo: null }),
];

export function GalerieApercu({ noter }: { noter: (ligne: string) => void }) {
  const [texte, setTexte] = useState('');
  const [pj, setPj] = useState<PieceJointe | null>(null);
  const [bloque, setBloque] = useState(false);
  return (
    <div className="flex flex-col gap-6" data-testid="galerie-apercu">
      {messages.map((m) => (
        <div key={m.id} data-testid={`message-${m.id}`}>
          <MessageItem
            message={m}
            confirm={() => noter(`confirmer ${m.id}`)}
            modify={() => noter(`modifier ${m.id}`)}
            retryProtection={() => noter(`réessayer ${m.id}`)}
          />
        </div>
      ))}
      <label className="text-xs text-muted">
        <input type="checkbox" checked={bloque} onChange={(e) => setBloque(e.target.checked)} /> Compositeur désactivé
      </label>
      <div data-testid="compositeur" data-piece={pj === null ? '' : JSON.stringify(pj)}>
        <Composer
          texte={texte}
          setTexte={setTexte}
          envoyer={(t) => noter(`question ${JSON.stringify(t)}`)}
          disabled={bloque}
          piece={pj}
          setPiece={setPj}
        />
      </div>
    </div>
  );
}
