/** The only links from content that may open: https addresses the native opener accepts too. */

/** The longest address the native opener takes, in bytes of UTF-8. */
export const longueurMaxLien = 2048;

const schemesRefuses = /^(?:javascript|data|vbscript|file|about|blob):/i;

const octetsUtf8 = (texte: string): number => new TextEncoder().encode(texte).length;

/** The trimmed https address, or null for anything else (another scheme, relative, too long, not a text). */
export function safeLink(valeur: unknown): string | null {
  if (typeof valeur !== 'string') return null;
  const adresse = valeur.trim();
  if (adresse === '' || adresse.length > longueurMaxLien || octetsUtf8(adresse) > longueurMaxLien) return null;
  if (schemesRefuses.test(adresse)) return null;
  let url: URL;
  try {
    url = new URL(adresse);
  } catch {
    return null;
  }
  return url.protocol === 'https:' ? adresse : null;
}
