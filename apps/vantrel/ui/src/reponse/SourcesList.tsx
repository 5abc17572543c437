/** The sources an answer cites, grouped by document, each group able to open its document. */
import { useId, useState } from 'react';
import { BookOpen, ChevronDown, ExternalLink } from 'lucide-react';
import { cx } from '../composants';
import { textes } from '../textes';
import { Garde } from './Garde';
import { groupSources, type SourceItem } from './sources';
import { SourceViewer } from './SourceViewer';

/** "1 extrait", "3 extraits". */
export const libelleExtraits = (n: number) => `${n} extrait${n > 1 ? 's' : ''}`;

export function SourcesList({ items }: { items: readonly SourceItem[] }) {
  const [ouvert, setOuvert] = useState(false);
  const [vue, setVue] = useState<{ id: string; titre: string | undefined } | null>(null);
  const idListe = useId();
  const groupes = groupSources(items);
  if (groupes.length === 0) return null;
  return (
    <div className="flex flex-col gap-2" data-testid="sources">
      <button
        type="button"
        aria-expanded={ouvert}
        aria-controls={idListe}
        onClick={() => setOuvert((o) => !o)}
        className="flex w-full items-center gap-2 rounded-md border border-sand bg-surface px-3 py-2 text-left text-sm text-marine cursor-pointer"
      >
        <BookOpen aria-hidden="true" size={16} className="text-teal" />
        <span className="flex-1">
          {textes.chat.sourcesTitle} · {groupes.length}
        </span>
        <ChevronDown aria-hidden="true" size={16} className={cx('transition-transform', ouvert && 'rotate-180')} />
      </button>
      {ouvert && (
        <ul id={idListe} className="flex flex-col gap-2">
          {groupes.map((g, i) => (
            <li key={i} className="flex flex-col gap-1 rounded-md border border-sand bg-surface px-3 py-2" data-testid="groupe-source">
              <div className="flex items-center gap-2">
                <span className="min-w-0 flex-1 truncate text-sm font-semibold text-teal">{g.title}</span>
                {g.type !== undefined && <span className="text-xs text-muted">{g.type}</span>}
                <span className="rounded-full bg-teal-pale px-2 py-0.5 text-2xs text-teal" data-testid="extraits">
                  {libelleExtraits(g.count)}
                </span>
              </div>
              {g.snippets.slice(0, 2).map((s, j) => (
                <p key={j} className="line-clamp-2 text-xs text-text" data-testid="extrait">
                  {s}
                </p>
              ))}
              {g.documentId !== undefined && (
                <button
                  type="button"
                  onClick={() => setVue({ id: g.documentId as string, titre: g.title })}
                  className="inline-flex items-center gap-1 self-start text-xs font-medium text-teal cursor-pointer hover:text-marine"
                >
                  <ExternalLink aria-hidden="true" size={13} /> Voir le document original
                </button>
              )}
            </li>
          ))}
        </ul>
      )}
      {vue !== null && (
        <Garde>
          <SourceViewer documentId={vue.id} titreSecours={vue.titre} fermer={() => setVue(null)} />
        </Garde>
      )}
    </div>
  );
}
