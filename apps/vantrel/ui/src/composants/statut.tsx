import { cx } from './cx';

export type StatusTone = 'available' | 'current' | 'future';

const tons: Record<StatusTone, { point: string; libelle: string }> = {
  available: { point: 'bg-teal', libelle: 'text-text' },
  current: { point: 'bg-orange', libelle: 'text-marine' },
  future: { point: 'border border-sand-dark bg-transparent', libelle: 'text-muted' },
};

function Point({ tone }: { tone: StatusTone }) {
  return <span aria-hidden="true" className={cx('inline-block size-1.5 shrink-0 rounded-full', tons[tone].point)} />;
}

interface StatusBadgeProps {
  tone: StatusTone;
  label: string;
  detail?: string;
}

/** A dot and a label, with an optional detail below. */
export function StatusBadge({ tone, label, detail }: StatusBadgeProps) {
  return (
    <span className="inline-flex flex-col" data-ton={tone}>
      <span className="inline-flex items-center gap-2">
        <Point tone={tone} />
        <span className={cx('text-sm', tons[tone].libelle)}>{label}</span>
      </span>
      {detail !== undefined && <span className="pl-3.5 text-xs text-muted">{detail}</span>}
    </span>
  );
}

/** The dot and a small label on one line. */
export function StatusPill({ tone, label }: { tone: StatusTone; label: string }) {
  return (
    <span className="inline-flex items-center gap-1.5" data-ton={tone}>
      <Point tone={tone} />
      <span className={cx('text-xs font-medium', tons[tone].libelle)}>{label}</span>
    </span>
  );
}
