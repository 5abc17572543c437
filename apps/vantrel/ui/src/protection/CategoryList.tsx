import { useState } from 'react';
import { ChevronDown, ChevronRight } from 'lucide-react';
import { categories, categoryOf, placeholderLabel, type CategoryKey } from '../categories/categories';
import { cx } from '../composants';

/** The correspondences grouped by display category; one category's list open at a time. */
export function CategoryList({ correspondances }: { correspondances: ReadonlyArray<readonly [string, string]> }) {
  const [ouverte, setOuverte] = useState<CategoryKey | null>(null);
  const groupes = new Map<CategoryKey, Array<readonly [string, string]>>();
  for (const paire of correspondances) {
    const k = categoryOf(placeholderLabel(paire[1]));
    groupes.set(k, [...(groupes.get(k) ?? []), paire]);
  }
  return (
    <ul className="flex flex-col">
      {categories.map((c) => {
        const paires = groupes.get(c.key) ?? [];
        const ouvert = ouverte === c.key;
        return (
          <li key={c.key}>
            <button
              type="button"
              disabled={paires.length === 0}
              aria-expanded={ouvert}
              onClick={() => setOuverte(ouvert ? null : c.key)}
              className="flex min-h-[36px] w-full items-center gap-2 text-left text-sm text-marine cursor-pointer disabled:cursor-default"
            >
              <span aria-hidden="true" className={cx('size-2.5 rounded-full', paires.length === 0 && 'opacity-40')} style={{ background: c.color }} />
              <span className="flex-1">{c.label}</span>
              <span className="text-muted" data-testid="compte">{paires.length}</span>
              {ouvert ? <ChevronDown aria-hidden="true" size={14} /> : <ChevronRight aria-hidden="true" size={14} />}
            </button>
            {ouvert && (
              <ul className="mb-2 flex flex-col gap-1 pl-4">
                {paires.map(([valeur, pseudo], i) => (
                  <li key={i} className="flex items-center gap-2 text-xs">
                    <span className="min-w-0 flex-1 truncate text-text" title={valeur}>
                      {valeur}
                    </span>
                    <span aria-hidden="true">→</span>
                    <span className="rounded-[4px] px-1 font-mono" style={{ background: c.chipBackground, color: c.chipText }}>
                      {pseudo}
                    </span>
                  </li>
                ))}
              </ul>
            )}
          </li>
        );
      })}
    </ul>
  );
}
