import { Canal, invoke } from '../natif/pont';

/** A newer version found by the update check. */
export interface MiseAJour {
  version: string;
  actuelle: string;
  notes: string | null;
  date: string | null;
}

/** An answer of the check read as an update, or null when it is none (or not one). */
export function lireMiseAJour(v: unknown): MiseAJour | null {
  if (v === null || typeof v !== 'object' || Array.isArray(v)) return null;
  const { version, actuelle, notes, date } = v as Record<string, unknown>;
  if (typeof version !== 'string' || typeof actuelle !== 'string') return null;
  return {
    version,
    actuelle,
    notes: typeof notes === 'string' ? notes : null,
    date: typeof date === 'string' ? date : null,
  };
}

/** Percentage of a download message, or undefined when its size was not announced. */
export function pourcentage(message: unknown): number | undefined {
  if (message === null || typeof message !== 'object') return undefined;
  const { recus, total } = message as Record<string, unknown>;
  if (typeof recus !== 'number' || typeof total !== 'number' || total === 0 || !Number.isFinite(total)) return undefined;
  return Math.round((recus / total) * 100);
}

/**
 * Downloads and installs the pending update, reporting each progress message. On success the
 * application restarts, so nothing follows; a failure rejects with the native text.
 */
export async function installUpdate(report: (n?: number) => void): Promise<void> {
  const canal = new Canal<unknown>((m) => report(pourcentage(m)));
  await invoke('maj_installer', { canal });
}

export const texteInstallationEchouee = "L'installation n'a pas abouti.";

/** The text of a failure: itself when it is a text, else the given default. */
export const texteOu = (e: unknown, defaut: string) => (typeof e === 'string' && e !== '' ? e : defaut);
