import { useEffect, useId, useRef, useState, type ButtonHTMLAttributes, type HTMLAttributes, type ReactNode } from 'react';
import { flushSync } from 'react-dom';
import { ChevronDown } from 'lucide-react';
import { cx } from './cx';
import { prefersReducedMotion } from './mouvement';

export type VarianteAction = 'primaire' | 'petrole' | 'secondaire' | 'discret';

const variantesAction: Record<VarianteAction, string> = {
  primaire: 'bg-marine text-surface',
  petrole: 'bg-teal text-surface',
  secondaire: 'border border-sand bg-surface text-marine',
  discret: 'text-marine',
};

interface ActionButtonProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  variante?: VarianteAction;
}

export function ActionButton({ variante = 'secondaire', className, type = 'button', ...reste }: ActionButtonProps) {
  return (
    <button
      type={type}
      {...reste}
      data-variante={variante}
      className={cx(
        'inline-flex min-h-[44px] items-center justify-center gap-2 rounded-[8px] px-4 text-sm font-medium cursor-pointer',
        'disabled:cursor-not-allowed disabled:opacity-50',
        variantesAction[variante],
        className,
      )}
    />
  );
}

interface ToggleProps {
  actif: boolean;
  onChange: (valeur: boolean) => void;
  label: string;
  verrouille?: boolean;
}

/** A switch that keeps its state when locked. */
export function Toggle({ actif, onChange, label, verrouille = false }: ToggleProps) {
  const reduit = prefersReducedMotion();
  return (
    <button
      type="button"
      role="switch"
      aria-checked={actif}
      aria-label={label}
      aria-disabled={verrouille || undefined}
      onClick={() => {
        if (!verrouille) onChange(!actif);
      }}
      className={cx(
        'relative inline-flex h-[24px] w-[44px] shrink-0 items-center rounded-full',
        actif ? 'bg-teal' : 'bg-sand',
        verrouille ? 'cursor-not-allowed opacity-60' : 'cursor-pointer',
        !reduit && 'transition-colors duration-150',
      )}
    >
      <span
        aria-hidden="true"
        className={cx(
          'absolute size-[18px] rounded-full bg-surface shadow-sm',
          actif ? 'left-[23px]' : 'left-[3px]',
          !reduit && 'transition-all duration-150',
        )}
      />
    </button>
  );
}

export function Card({ className, ...reste }: HTMLAttributes<HTMLDivElement>) {
  return <div {...reste} className={cx('rounded-[12px] border border-sand bg-surface', className)} />;
}

export interface Onglet {
  id: string;
  libelle: string;
}

interface TabBarProps {
  onglets: readonly Onglet[];
  actif: string;
  onChange: (id: string) => void;
}

export function TabBar({ onglets, actif, onChange }: TabBarProps) {
  return (
    <div role="tablist" className="flex gap-6 border-b border-sand">
      {onglets.map((o) => (
        <button
          key={o.id}
          type="button"
          role="tab"
          aria-selected={o.id === actif}
          onClick={() => onChange(o.id)}
          className={cx(
            'min-h-[44px] -mb-px border-b-2 text-sm cursor-pointer',
            o.id === actif ? 'border-teal font-medium text-marine' : 'border-transparent text-muted',
          )}
        >
          {o.libelle}
        </button>
      ))}
    </div>
  );
}

export interface OptionSplit {
  libelle: string;
  action: () => void;
}

interface SplitButtonProps {
  principal: { libelle: string; icone?: ReactNode; action: () => void };
  options: readonly OptionSplit[];
  disabled?: boolean;
  variante?: string;
  pleineLargeur?: boolean;
}

/** A main action and, beside it, a menu of other actions. */
export function SplitButton({ principal, options, disabled = false, variante, pleineLargeur = false }: SplitButtonProps) {
  const [ouvert, setOuvert] = useState(false);
  const racine = useRef<HTMLDivElement>(null);
  const idMenu = useId();

  useEffect(() => {
    if (!ouvert) return;
    const dehors = (e: MouseEvent) => {
      if (racine.current && !racine.current.contains(e.target as Node)) setOuvert(false);
    };
    document.addEventListener('mousedown', dehors);
    return () => document.removeEventListener('mousedown', dehors);
  }, [ouvert]);

  useEffect(() => {
    if (disabled) setOuvert(false);
  }, [disabled]);

  const plein = variante === 'petrole';
  const partie = cx(
    'inline-flex min-h-[44px] items-center justify-center gap-2 text-sm font-medium cursor-pointer',
    'disabled:cursor-not-allowed disabled:opacity-50',
    plein ? 'bg-teal text-surface' : 'border border-sand bg-surface text-marine',
  );

  return (
    <div ref={racine} className={cx('relative inline-flex', pleineLargeur && 'w-full')}>
      <button
        type="button"
        disabled={disabled}
        onClick={principal.action}
        className={cx(partie, 'flex-1 rounded-l-[8px] px-4')}
      >
        {principal.icone}
        {principal.libelle}
      </button>
      <button
        type="button"
        disabled={disabled}
        aria-label="Autres options"
        aria-haspopup="menu"
        aria-expanded={ouvert}
        aria-controls={ouvert ? idMenu : undefined}
        onClick={() => setOuvert((o) => !o)}
        className={cx(partie, 'rounded-r-[8px] px-2', plein ? 'border-l border-surface/30' : 'border-l-0')}
      >
        <ChevronDown aria-hidden="true" size={16} />
      </button>
      {ouvert && (
        <div
          id={idMenu}
          role="menu"
          className="absolute right-0 top-full z-10 mt-1 min-w-[12rem] rounded-[8px] border border-sand bg-surface py-1 shadow-md"
        >
          {options.map((o) => (
            <button
              key={o.libelle}
              type="button"
              role="menuitem"
              onClick={() => {
                // The menu is gone before the option's action runs (it may open a dialog or move focus).
                flushSync(() => setOuvert(false));
                o.action();
              }}
              className="block w-full px-3 py-2 text-left text-sm text-marine hover:bg-teal-light cursor-pointer"
            >
              {o.libelle}
            </button>
          ))}
        </div>
      )}
    </div>
  );
}
