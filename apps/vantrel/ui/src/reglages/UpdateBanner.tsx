import { useEffect, useState } from 'react';
import { X } from 'lucide-react';
import { invoke } from '../natif/pont';
import { installUpdate, lireMiseAJour, texteInstallationEchouee, texteOu, type MiseAJour } from './miseAJour';

/** How long after the sidebar layout appears the automatic check runs. */
export const delaiVerification = 5000;

type Progression = { etat: 'repos' } | { etat: 'installation'; n?: number };

/** Offers a newer version found by the automatic check; lives as long as the sidebar layout. */
export function UpdateBanner() {
  const [maj, setMaj] = useState<MiseAJour | null>(null);
  const [progression, setProgression] = useState<Progression>({ etat: 'repos' });
  const [erreur, setErreur] = useState<string | null>(null);

  useEffect(() => {
    let actif = true;
    const minuterie = setTimeout(() => {
      invoke('maj_verifier', { force: false }).then(
        (v) => actif && setMaj(lireMiseAJour(v)),
        () => {},
      );
    }, delaiVerification);
    return () => {
      actif = false;
      clearTimeout(minuterie);
    };
  }, []);

  if (maj === null) return null;

  const installer = () => {
    setErreur(null);
    setProgression({ etat: 'installation' });
    installUpdate((n) => setProgression({ etat: 'installation', ...(n === undefined ? {} : { n }) })).catch((e: unknown) => {
      setProgression({ etat: 'repos' });
      setErreur(texteOu(e, texteInstallationEchouee));
    });
  };

  const texte =
    erreur ??
    (progression.etat === 'installation'
      ? `Téléchargement de VANTREL ${maj.version}${progression.n === undefined ? '…' : ` · ${progression.n} %`}`
      : `VANTREL ${maj.version} est disponible (version actuelle ${maj.actuelle}).`);

  return (
    <div
      role="status"
      data-testid="bandeau-maj"
      className="fixed bottom-5 left-1/2 z-40 flex -translate-x-1/2 items-center gap-3 rounded-[12px] border border-sand bg-surface px-4 py-2.5 text-sm text-marine shadow-lg"
    >
      <span aria-hidden="true" className="inline-block size-2 shrink-0 rounded-full bg-teal" />
      <span>{texte}</span>
      {progression.etat !== 'installation' && (
        <>
          <button type="button" onClick={installer} className="cursor-pointer text-xs font-semibold text-teal">
            Installer et redémarrer
          </button>
          <button
            type="button"
            aria-label="Plus tard"
            onClick={() => setMaj(null)}
            className="cursor-pointer text-muted hover:text-marine"
          >
            <X aria-hidden="true" size={14} />
          </button>
        </>
      )}
    </div>
  );
}
