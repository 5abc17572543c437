import { StrictMode, useState } from 'react';
import { createRoot } from 'react-dom/client';
import { FileDown } from 'lucide-react';
import '../src/theme/theme.css';
import {
  ActionButton,
  Brand,
  BrandMark,
  Button,
  Card,
  ChoicePill,
  Input,
  LoaderMark,
  LoadingIndicator,
  SplitButton,
  StatusBadge,
  StatusPill,
  Switch,
  TabBar,
  Textarea,
  Toggle,
} from '../src/composants';
import { categories } from '../src/categories/categories';
import { formatBytes } from '../src/format';
import { textes } from '../src/textes';
import * as pont from '../src/natif/pont';
import { SectionStats } from './stats';
import { GalerieApercu } from './apercu';
import { exportConversationPdf } from '../src/export/exporter';

// The browser tests drive the bridge from the page itself.
(window as unknown as { __pont: typeof pont }).__pont = pont;
// And the conversation export, as the conversation screen's button calls it.
(window as unknown as { __exporterPdf: typeof exportConversationPdf }).__exporterPdf = exportConversationPdf;

/** What the behaviour tests read back: a journal of what ran, in order. */
function useJournal() {
  const [lignes, setLignes] = useState<string[]>([]);
  return [lignes, (l: string) => setLignes((x) => [...x, l])] as const;
}

function Section({ titre, children }: { titre: string; children: React.ReactNode }) {
  return (
    <section className="flex flex-col gap-3">
      <h2 className="font-serif text-lg text-marine">{titre}</h2>
      <div className="flex flex-wrap items-center gap-4">{children}</div>
    </section>
  );
}

function Galerie() {
  const [journal, noter] = useJournal();
  const [interrupteur, setInterrupteur] = useState(true);
  const [choix, setChoix] = useState('a');
  const [bascule, setBascule] = useState(false);
  const [onglet, setOnglet] = useState('un');
  const [texte, setTexte] = useState('');
  const menuPresent = () => (document.querySelector('[role="menu"]') ? 'menu ouvert' : 'menu fermé');

  return (
    <main className="mx-auto flex max-w-page flex-col gap-6 p-8">
      <Section titre="Marque">
        <Brand />
        <BrandMark size={64} />
        <LoaderMark size={72} />
        <span data-testid="chargeur">
          <LoadingIndicator message="Analyse du document…" />
        </span>
      </Section>
      <Section titre="Pastilles">
        <StatusBadge tone="available" label="Disponible" detail="Depuis la version 0.1" />
        <StatusBadge tone="current" label="En cours" />
        <StatusBadge tone="future" label="À venir" />
        <StatusPill tone="available" label="Prêt" />
        <StatusPill tone="current" label="Actuel" />
        <StatusPill tone="future" label="Plus tard" />
      </Section>
      <Section titre="Boutons">
        <Button>Principal</Button>
        <Button variant="secondary">Secondaire</Button>
        <Button variant="ghost">Discret</Button>
        <Button variant="text">Texte</Button>
        <Button size="sm">Petit</Button>
        <Button disabled>Désactivé</Button>
        <ActionButton variante="primaire">Primaire</ActionButton>
        <ActionButton variante="petrole">Pétrole</ActionButton>
        <ActionButton>Secondaire</ActionButton>
        <ActionButton variante="discret">Discret</ActionButton>
        <SplitButton
          variante="petrole"
          principal={{ libelle: 'Exporter', icone: <FileDown size={16} aria-hidden="true" />, action: () => noter('principal') }}
          options={[
            { libelle: 'Word (.docx)', action: () => noter(`docx : ${menuPresent()}`) },
            { libelle: 'Texte (.txt)', action: () => noter(`txt : ${menuPresent()}`) },
          ]}
        />
      </Section>
      <Section titre="Interrupteurs">
        <Switch active={interrupteur} change={setInterrupteur} label="Vérifier les mises à jour" description="Au démarrage" />
        <Switch active={false} change={() => {}} label="Désactivé" disabled />
        <Toggle actif={bascule} onChange={setBascule} label="Bascule libre" />
        <Toggle actif onChange={() => noter('verrou changé')} label="Bascule verrouillée" verrouille />
      </Section>
      <Section titre="Catégories">
        {categories.map((c) => (
          <span
            key={c.key}
            className="inline-flex items-center gap-2 rounded-full px-3 py-1 text-xs"
            style={{ background: c.chipBackground, color: c.chipText }}
          >
            <span className="size-2 rounded-full" style={{ background: c.color }} />
            {c.label}
          </span>
        ))}
      </Section>
      <Section titre="Formulaire">
        <form
          className="flex w-full flex-col gap-4"
          onSubmit={(e) => {
            e.preventDefault();
            noter('formulaire envoyé');
          }}
        >
          <div className="flex gap-2">
            <ChoicePill active={choix === 'a'} onClick={() => setChoix('a')}>
              Personnel
            </ChoicePill>
            <ChoicePill active={choix === 'b'} onClick={() => setChoix('b')}>
              Organisation
            </ChoicePill>
          </div>
          <Input label="Courriel" placeholder="nom@exemple.fr" />
          <Input label="Nom" error="Ce champ est requis." />
          <Textarea label="Message" autoResize value={texte} onChange={(e) => setTexte(e.target.value)} placeholder={textes.chat.placeholder} />
          <TabBar
            onglets={[
              { id: 'un', libelle: 'Texte' },
              { id: 'deux', libelle: 'Document' },
            ]}
            actif={onglet}
            onChange={setOnglet}
          />
          <Card className="p-4 text-sm">
            {textes.protection.entitiesNote(3)} {formatBytes(1572864)}
          </Card>
        </form>
      </Section>
      <SectionStats />
      <Section titre="Question et aperçu de la protection">
        <GalerieApercu noter={noter} />
      </Section>
      <ol data-testid="journal" className="text-2xs text-muted">
        {journal.map((l, i) => (
          <li key={i}>{l}</li>
        ))}
      </ol>
    </main>
  );
}

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <Galerie />
  </StrictMode>,
);
