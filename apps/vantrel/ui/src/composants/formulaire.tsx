import {
  useCallback,
  useId,
  useLayoutEffect,
  useRef,
  type ButtonHTMLAttributes,
  type InputHTMLAttributes,
  type Ref,
  type TextareaHTMLAttributes,
} from 'react';
import { cx } from './cx';
import { prefersReducedMotion } from './mouvement';

interface SwitchProps {
  active: boolean;
  change: (valeur: boolean) => void;
  label: string;
  description?: string;
  disabled?: boolean;
}

/** An on/off switch; a click asks for the opposite of `active`. */
export function Switch({ active, change, label, description, disabled = false }: SwitchProps) {
  const id = useId();
  const reduit = prefersReducedMotion();
  const transition = reduit ? '' : 'transition-all duration-150';
  return (
    <span className={cx('inline-flex items-center gap-3', disabled && 'opacity-40')}>
      <button
        type="button"
        role="switch"
        aria-checked={active}
        aria-labelledby={`${id}-libelle`}
        {...(description !== undefined ? { 'aria-describedby': `${id}-description` } : {})}
        disabled={disabled}
        onClick={() => change(!active)}
        className={cx(
          'relative inline-flex h-2 w-9 shrink-0 items-center rounded-full focus-visible:outline-2 focus-visible:outline-offset-4 focus-visible:outline-teal',
          active ? 'bg-teal' : 'bg-sand',
          disabled ? 'cursor-not-allowed' : 'cursor-pointer',
          transition,
        )}
      >
        <span
          aria-hidden="true"
          className={cx(
            'absolute size-3.5 rounded-full border',
            active ? 'left-[18px] border-teal bg-teal' : 'left-[2px] border-sand bg-ivory',
            transition,
          )}
        />
      </button>
      <span className="flex flex-col">
        <span id={`${id}-libelle`} className="text-xs font-medium text-marine/70">
          {label}
        </span>
        {description !== undefined && (
          <span id={`${id}-description`} className="text-2xs text-muted">
            {description}
          </span>
        )}
      </span>
    </span>
  );
}

const champ =
  'w-full bg-transparent px-0 py-1.5 font-sans text-sm text-marine placeholder:text-muted border-0 border-b outline-none focus:outline-none focus:border-teal disabled:cursor-not-allowed disabled:opacity-40';

function Libelle({ pour, texte }: { pour: string; texte: string }) {
  return (
    <label htmlFor={pour} className="text-xs font-medium text-marine">
      {texte}
    </label>
  );
}

function Erreur({ texte }: { texte: string | undefined }) {
  return texte ? <p className="text-2xs text-orange">{texte}</p> : null;
}

interface TextareaProps extends TextareaHTMLAttributes<HTMLTextAreaElement> {
  label?: string;
  error?: string;
  autoResize?: boolean;
  ref?: Ref<HTMLTextAreaElement>;
}

/** A one-row text area under its label; with `autoResize` it grows with its content. */
export function Textarea({ label, error, autoResize = false, id, className, onInput, ref, ...reste }: TextareaProps) {
  const genere = useId();
  const ident = id ?? genere;
  const local = useRef<HTMLTextAreaElement | null>(null);
  const ajuster = useCallback(() => {
    const el = local.current;
    if (!autoResize || !el) return;
    el.style.height = 'auto';
    el.style.height = `${el.scrollHeight}px`;
  }, [autoResize]);
  useLayoutEffect(ajuster, [ajuster, reste.value]);
  const relier = (el: HTMLTextAreaElement | null) => {
    local.current = el;
    if (typeof ref === 'function') ref(el);
    else if (ref) ref.current = el;
  };
  return (
    <div className="flex flex-col gap-1">
      {label !== undefined && <Libelle pour={ident} texte={label} />}
      <textarea
        rows={1}
        {...reste}
        id={ident}
        ref={relier}
        aria-invalid={error ? true : undefined}
        onInput={(e) => {
          ajuster();
          onInput?.(e);
        }}
        className={cx(champ, 'resize-none', error ? 'border-orange' : 'border-sand', className)}
      />
      <Erreur texte={error} />
    </div>
  );
}

interface InputProps extends InputHTMLAttributes<HTMLInputElement> {
  label?: string;
  error?: string;
  ref?: Ref<HTMLInputElement>;
}

/** A one-line field with the same label, focus and error style as `Textarea`. */
export function Input({ label, error, id, className, ...reste }: InputProps) {
  const genere = useId();
  const ident = id ?? genere;
  return (
    <div className="flex flex-col gap-1">
      {label !== undefined && <Libelle pour={ident} texte={label} />}
      <input
        {...reste}
        id={ident}
        aria-invalid={error ? true : undefined}
        className={cx(champ, error ? 'border-orange' : 'border-sand', className)}
      />
      <Erreur texte={error} />
    </div>
  );
}

export type ButtonVariant = 'primary' | 'secondary' | 'ghost' | 'text';
export type ButtonSize = 'sm' | 'md';

const variantes: Record<ButtonVariant, string> = {
  primary: 'bg-teal text-white hover:bg-teal/90 active:bg-teal/80 disabled:bg-teal/40',
  secondary:
    'bg-surface border border-sand text-marine hover:border-sand-dark active:bg-ivory disabled:opacity-40',
  ghost: 'bg-teal-light text-teal border border-teal/20 hover:bg-teal/15 active:bg-teal/20 disabled:opacity-40',
  text: 'text-teal hover:text-marine disabled:opacity-40',
};

const tailles: Record<ButtonSize, string> = {
  sm: 'px-3 py-1.5 text-xs',
  md: 'px-5 py-2.5 text-sm',
};

interface ButtonProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  variant?: ButtonVariant;
  size?: ButtonSize;
}

export function Button({ variant = 'primary', size = 'md', className, type = 'button', ...reste }: ButtonProps) {
  const reduit = prefersReducedMotion();
  return (
    <button
      type={type}
      {...reste}
      data-variante={variant}
      className={cx(
        'inline-flex items-center justify-center gap-1.5 rounded-md font-medium cursor-pointer disabled:cursor-default',
        'focus-visible:outline-2 focus-visible:outline-offset-2 focus-visible:outline-teal',
        !reduit && 'transition-colors duration-150',
        variantes[variant],
        tailles[size],
        className,
      )}
    />
  );
}

interface ChoicePillProps extends Omit<ButtonHTMLAttributes<HTMLButtonElement>, 'type'> {
  active: boolean;
}

/** A pressed-or-not choice; always a plain button, so it never submits its form. */
export function ChoicePill({ active, className, ...reste }: ChoicePillProps) {
  return (
    <button
      {...reste}
      type="button"
      aria-pressed={active}
      className={cx(
        'inline-flex min-h-[2.75rem] items-center rounded-full border px-4 py-2 text-xs cursor-pointer',
        active
          ? 'bg-marine text-ivory border-marine'
          : 'bg-surface text-text border-sand hover:text-marine hover:border-sand-dark',
        className,
      )}
    />
  );
}
