// The host that serves the public version file the update check reads, a setting of the build
// (VANTREL_HOTE_MAJ): a host name, no scheme or path. Named by the settings page's note.
export const hoteMaj = (process.env.VANTREL_HOTE_MAJ ?? 'maj.vantrel.fr').trim();
if (!/^[A-Za-z0-9.-]+(:\d+)?$/.test(hoteMaj)) {
  throw new Error(`VANTREL_HOTE_MAJ : nom d'hôte attendu, reçu ${hoteMaj}`);
}
