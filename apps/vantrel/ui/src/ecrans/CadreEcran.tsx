import type { HTMLAttributes, ReactNode } from 'react';

interface CadreEcranProps extends HTMLAttributes<HTMLElement> {
  titre: string;
  children?: ReactNode;
}

/** The frame of a screen: its title and, below, its content. */
export function CadreEcran({ titre, children, ...reste }: CadreEcranProps) {
  return (
    <section aria-label={titre} className="mx-auto flex w-full max-w-page flex-col gap-4 px-8 py-8" {...reste}>
      <h1 className="font-serif text-2xl text-marine">{titre}</h1>
      {children}
    </section>
  );
}
