import { useEffect, useState, type ReactNode } from 'react';
import { Card, LoadingIndicator, StatusBadge, Toggle } from '../composants';
import { formatBytes } from '../format';
import type { Etat } from '../moteur/etat';
import { invoke } from '../natif/pont';
import { installUpdate, lireMiseAJour, texteInstallationEchouee, texteOu, type MiseAJour } from './miseAJour';

const dateCourte = new Intl.DateTimeFormat('fr-FR', { timeZone: 'UTC' });

/** A creation date of the model in the French short form; a text that is no date stays as it is. */
export function dateModele(texte: string): string {
  const d = new Date(texte);
  return Number.isNaN(d.getTime()) ? texte : dateCourte.format(d);
}

function Section({ titre, children }: { titre: string; children: ReactNode }) {
  return (
    <section aria-label={titre} className="flex flex-col gap-3">
      <h2 className="font-serif text-xl text-marine">{titre}</h2>
      {children}
    </section>
  );
}

function Ligne({ terme, children }: { terme: string; children: ReactNode }) {
  return (
    <div className="grid grid-cols-[12rem_1fr] gap-4 py-1.5">
      <dt className="text-sm text-muted">{terme}</dt>
      <dd className="min-w-0 text-sm text-marine">{children}</dd>
    </div>
  );
}

function ModeleLocal({ etat }: { etat: Etat | null }) {
  if (etat?.statut === 'pret') {
    const m = etat.modele;
    const nom =
      m.nom +
      (typeof m.couches === 'number' ? ` · ${m.couches} couches` : '') +
      (typeof m.cree_le === 'string' && m.cree_le !== '' ? ` · créé le ${dateModele(m.cree_le)}` : '');
    return (
      <dl data-testid="modele">
        <Ligne terme="Modèle">{nom}</Ligne>
        <Ligne terme="Taille">{formatBytes(m.taille)}</Ligne>
        <Ligne terme="Empreinte SHA-256">
          <span className="font-mono text-xs break-all">{m.empreinte}</span>
        </Ligne>
        <Ligne terme="Vérification">
          {etat.modele_conforme ? (
            <StatusBadge tone="available" label="Empreinte recalculée au lancement, conforme au manifeste" />
          ) : (
            <StatusBadge tone="current" label="Empreinte différente du manifeste" />
          )}
        </Ligne>
        <Ligne terme="Moteur">
          <span className="font-mono">merovan-engine {etat.revision_moteur}</span>
        </Ligne>
      </dl>
    );
  }
  if (etat?.statut === 'erreur') return <p className="text-sm text-orange">{etat.message}</p>;
  return <LoadingIndicator message="Préparation du modèle…" size={72} />;
}

/** The update preference, a check on demand and the installation of what it found. */
export function UpdateSettings({ version }: { version: string }) {
  const [active, setActive] = useState(true);
  const [statut, setStatut] = useState<string | null>(null);
  const [maj, setMaj] = useState<MiseAJour | null>(null);

  useEffect(() => {
    let vivant = true;
    invoke('maj_preference').then(
      (v) => vivant && setActive(v !== false),
      () => {},
    );
    return () => {
      vivant = false;
    };
  }, []);

  const changer = (valeur: boolean) => {
    setActive(valeur);
    invoke('maj_definir_preference', { active: valeur }).catch(() => {});
  };

  const verifier = async () => {
    setStatut('Vérification…');
    setMaj(null);
    try {
      const trouvee = lireMiseAJour(await invoke('maj_verifier', { force: true }));
      setMaj(trouvee);
      setStatut(trouvee ? `VANTREL ${trouvee.version} est disponible.` : `VANTREL ${version} est à jour.`);
    } catch (e) {
      setStatut(texteOu(e, 'Vérification impossible.'));
    }
  };

  const installer = async () => {
    setStatut('Téléchargement…');
    try {
      await installUpdate((n) => setStatut(n === undefined ? 'Téléchargement…' : `Téléchargement · ${n} %`));
    } catch (e) {
      setStatut(texteOu(e, texteInstallationEchouee));
    }
  };

  const libelle = 'Vérifier automatiquement les mises à jour';
  return (
    <div data-testid="reglages-maj" className="flex flex-col gap-4 rounded-[12px] border border-sand bg-surface p-5">
      <div className="flex items-start gap-4">
        <Toggle actif={active} onChange={changer} label={libelle} />
        <div className="flex flex-col gap-1">
          <span className="text-sm text-marine">{libelle}</span>
          <p className="text-xs text-muted">
            Au lancement, l'application lit un fichier de version public sur {__VANTREL_HOTE_MAJ__}. Aucune donnée
            n'est envoyée et, sans connexion, rien ne se passe. Une mise à jour ne s'installe qu'à votre demande, et
            seulement si elle est signée par l'éditeur. Désactivez la vérification sur un poste strictement hors
            ligne.
          </p>
        </div>
      </div>
      <div className="flex flex-wrap items-center gap-3 border-t border-sand pt-4">
        <button
          type="button"
          onClick={() => void verifier()}
          className="cursor-pointer rounded-md border border-sand bg-surface px-3 py-1.5 text-xs font-medium text-marine"
        >
          Vérifier maintenant
        </button>
        {maj !== null && (
          <button
            type="button"
            onClick={() => void installer()}
            className="cursor-pointer rounded-md bg-teal px-3 py-1.5 text-xs font-medium text-surface"
          >
            Installer et redémarrer
          </button>
        )}
        {statut !== null && (
          <span data-testid="statut-maj" className="text-xs text-muted">
            {statut}
          </span>
        )}
      </div>
    </div>
  );
}

/** The settings page: the local model, what stays on the computer, updates and the account. */
export function SettingsScreen({ etat }: { etat: Etat | null }) {
  const version = etat?.version ?? '';
  return (
    <section aria-label="Paramètres" className="mx-auto flex w-full max-w-[56rem] flex-col gap-8 px-8 py-8">
      <h1 className="font-serif text-[2.2rem] text-marine">Paramètres</h1>
      <Section titre="Modèle de détection local">
        <Card className="p-5">
          <ModeleLocal etat={etat} />
        </Card>
      </Section>
      <Section titre="Ce qui reste sur cet ordinateur">
        <Card className="flex flex-col gap-3 p-5 text-sm text-text">
          <p>
            <span className="font-medium text-marine">Protection des données.</span> Les documents et les textes sont
            analysés ici, par le modèle ci-dessus. Aucune connexion n'est utilisée : vous pouvez couper le réseau pour
            le vérifier. Seule la vérification des mises à jour, désactivable ci-dessous, lit un fichier de version
            public.
          </p>
          <p>
            <span className="font-medium text-marine">Interroger VANTREL.</span> Seul le texte protégé est envoyé, après
            un aperçu. L'envoi en clair n'existe pas dans l'application. Les conversations et leurs correspondances sont
            conservées sur cet ordinateur, dans une base chiffrée dont la clé est gardée par le système ; chaque envoi
            est consigné dans le journal (Historique).
          </p>
          <p className="text-muted">
            Limite connue : la détection peut manquer une valeur, surtout une pathologie ou un complément d'adresse.
          </p>
        </Card>
      </Section>
      <Section titre="Mises à jour">
        <UpdateSettings version={version} />
      </Section>
      <Section titre="Compte">
        <Card className="p-5">
          <StatusBadge
            tone="future"
            label="Non connecté"
            detail="La connexion à votre compte VANTREL sera proposée avec la première version publiée. La protection n'en a pas besoin."
          />
        </Card>
      </Section>
      <p className="text-xs text-muted">VANTREL Desktop {version} · by DRAVIK</p>
    </section>
  );
}
