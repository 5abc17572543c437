import { ouvrir } from '../natif/pont';

/** The document formats the engine reads, by extension. */
export const formatsAcceptes = ['txt', 'docx', 'pdf'] as const;

export const texteFormatsAcceptes = 'Formats acceptés : PDF, Word (.docx) et texte (.txt).';

/** The lower-cased text after the last "." of the path (the whole path when it has none). */
export function extension(chemin: string): string {
  return chemin.slice(chemin.lastIndexOf('.') + 1).toLowerCase();
}

export const formatAccepte = (chemin: string) => (formatsAcceptes as readonly string[]).includes(extension(chemin));

/** Asks for one document; resolves with its path, or null when none was chosen. */
export async function choisirDocument(): Promise<string | null> {
  try {
    return await ouvrir({ filtres: [{ nom: 'Documents', extensions: [...formatsAcceptes] }] });
  } catch {
    return null;
  }
}
