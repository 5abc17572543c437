import { useState } from 'react';
import { frenchLabel } from '../categories/categories';
import { PreviewHighlighter } from './PreviewHighlighter';
import type { ProtectionRecord } from './records';

const pluriel = (n: number, mot: string) => (n > 1 ? `${mot}s` : mot);

/** The summary line under a protected question: how many values, of which kinds. */
export function ligneProtection(p: ProtectionRecord): string {
  const noms = [...new Set(p.entities.map((e) => frenchLabel(e.label)))];
  return [`${p.total.toLocaleString('fr-FR')} ${pluriel(p.total, 'élément')} ${pluriel(p.total, 'protégé')}`, ...noms].join(' · ');
}

/** The question with its values marked, the summary line and the detail of the replacements. */
export function ProtectionSummary({ protection, question }: { protection: ProtectionRecord; question: string }) {
  const [ouvert, setOuvert] = useState(false);
  return (
    <div className="flex flex-col gap-2">
      <p className="text-sm leading-relaxed">
        <PreviewHighlighter texte={question} entities={protection.entities} />
      </p>
      <p className="flex items-center gap-2 text-2xs text-ivory/80" data-testid="ligne-protection">
        <span aria-hidden="true" className="size-1.5 rounded-full bg-teal" />
        {ligneProtection(protection)}
      </p>
      <button type="button" aria-expanded={ouvert} onClick={() => setOuvert((o) => !o)} className="self-start text-2xs text-ivory/80 underline cursor-pointer">
        {ouvert ? 'Masquer le détail' : 'Voir le détail des remplacements'}
      </button>
      {ouvert && (
        <ul className="flex flex-col gap-1 text-2xs" data-testid="detail-remplacements">
          {protection.entities.map((e, i) => (
            <li key={i} className="flex items-center gap-2">
              <span className="max-w-[6rem] truncate" title={e.text}>
                {e.text}
              </span>
              <span aria-hidden="true">→</span>
              <span className="font-mono">{e.pseudo}</span>
              <span className="text-ivory/70" title={e.label}>
                {frenchLabel(e.label)}
              </span>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
