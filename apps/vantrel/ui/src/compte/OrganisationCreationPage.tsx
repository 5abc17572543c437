import { useState, type FormEvent } from 'react';
import { CircleCheck } from 'lucide-react';
import { Button, ChoicePill, Input } from '../composants';
import { Link } from '../navigation/Link';
import { navigate } from '../navigation/liens';
import { routes } from '../navigation/routes';
import { corpsDe, objet, PageCompte, segment, Signature, TitreCompte, useVivant } from './communs';
import { corpsCreation, erreurCreation, libelleType, refusCreation, secteurs, type TypeCreation } from './libelles';
import { accountFetch } from './requete';

const Section = ({ titre, children }: { titre: string; children: React.ReactNode }) => (
  <fieldset className="flex flex-col gap-3">
    <legend className="mb-1 text-sm font-medium text-marine">{titre}</legend>
    {children}
  </fieldset>
);

const Case = ({ coche, changer, children }: { coche: boolean; changer: (v: boolean) => void; children: React.ReactNode }) => (
  <label className="flex items-start gap-2 text-xs text-text">
    <input type="checkbox" className="mt-0.5" checked={coche} onChange={(e) => changer(e.target.checked)} />
    <span>{children}</span>
  </label>
);

const LienTexte = ({ href, children }: { href: string; children: React.ReactNode }) => (
  <Link href={href} className="text-teal underline">
    {children}
  </Link>
);

function Formulaire({ type }: { type: TypeCreation }) {
  const vivant = useVivant();
  const associatif = type === 'associatif';
  const [nom, setNom] = useState('');
  const [choisis, setChoisis] = useState<string[]>([]);
  const [essms, setEssms] = useState('');
  const [siret, setSiret] = useState('');
  const [prenom, setPrenom] = useState('');
  const [nomContact, setNomContact] = useState('');
  const [fonction, setFonction] = useState('');
  const [email, setEmail] = useState('');
  const [fichier, setFichier] = useState<File | null>(null);
  const [engagement, setEngagement] = useState(false);
  const [declaration, setDeclaration] = useState(false);
  const [conditions, setConditions] = useState(false);
  const [erreur, setErreur] = useState<string | null>(null);
  const [envoi, setEnvoi] = useState(false);
  const [fait, setFait] = useState<{ depotEchoue: boolean } | null>(null);

  const basculer = (s: string) => setChoisis((c) => (c.includes(s) ? c.filter((x) => x !== s) : [...c, s]));

  const envoyer = async (e: FormEvent) => {
    e.preventDefault();
    const formulaire = {
      type,
      nom,
      siret,
      secteurs: choisis,
      essms,
      prenom,
      nomContact,
      fonction,
      email,
      declaration,
      conditions,
      fichier: fichier !== null,
      engagement,
    };
    const refus = refusCreation(formulaire);
    if (refus !== null) {
      setErreur(refus);
      return;
    }
    setErreur(null);
    setEnvoi(true);
    try {
      const r = await accountFetch('/api/orgs', {
        method: 'POST',
        body: JSON.stringify(corpsCreation(formulaire)),
        headers: { 'Content-Type': 'application/json' },
      });
      const corps = await corpsDe(r);
      if (!vivant.current) return;
      if (!r.ok) {
        if (r.status === 401) {
          navigate(`/api/auth/sign-in?screen=sign_in&type=${type}`);
          return;
        }
        setErreur(erreurCreation(corps?.error));
        return;
      }
      let depotEchoue = false;
      const org = objet(corps?.organization) ? corps.organization : null;
      const id = org !== null && (typeof org.id === 'string' || typeof org.id === 'number') ? String(org.id) : null;
      if (associatif && fichier !== null && id !== null) {
        const donnees = new FormData();
        donnees.append('file', fichier);
        try {
          depotEchoue = !(await accountFetch(`/api/orgs/${segment(id)}/documents`, { method: 'POST', body: donnees })).ok;
        } catch {
          depotEchoue = true;
        }
      }
      if (vivant.current) setFait({ depotEchoue });
    } catch {
      if (vivant.current) setErreur(erreurCreation(null));
    } finally {
      if (vivant.current) setEnvoi(false);
    }
  };

  if (fait !== null) {
    return (
      <div className="flex flex-col items-center gap-3 text-center">
        <CircleCheck aria-hidden="true" className="size-12 text-teal" />
        <h2 className="font-serif text-xl text-marine">Votre accès à VANTREL est actif.</h2>
        {associatif && <p className="text-sm text-text">Vous pourrez inviter vos collègues depuis votre espace organisation.</p>}
        {fait.depotEchoue && (
          <p className="text-sm text-orange">
            Le dépôt de l'arrêté n'a pas abouti. Vous pourrez le redéposer depuis votre espace organisation.
          </p>
        )}
        <div className="flex flex-wrap justify-center gap-2">
          <Link href="/" className="rounded-md bg-teal px-5 py-2.5 text-sm font-medium text-white">
            Poser une question
          </Link>
          <Link href={routes.organization} className="rounded-md border border-teal/20 bg-teal-light px-5 py-2.5 text-sm font-medium text-teal">
            Voir mon organisation
          </Link>
        </div>
      </div>
    );
  }

  return (
    <form onSubmit={(e) => void envoyer(e)} noValidate={false} className="flex flex-col gap-6 text-left">
      <Section titre="Votre organisation">
        <Input label="Nom de l'organisation" placeholder="Nom de l'organisation" required value={nom} onChange={(e) => setNom(e.target.value)} />
        <div className="flex flex-col gap-1">
          <span className="text-xs text-text">Secteur(s) d'activité</span>
          <div className="flex flex-wrap gap-1.5">
            {secteurs.map((s) => (
              <ChoicePill key={s} active={choisis.includes(s)} onClick={() => basculer(s)}>
                {s}
              </ChoicePill>
            ))}
          </div>
        </div>
        {associatif && (
          <Input label="Nombre d'ESSMS gérés" type="number" min={0} value={essms} onChange={(e) => setEssms(e.target.value)} />
        )}
        <Input label="SIRET (optionnel)" value={siret} onChange={(e) => setSiret(e.target.value)} />
      </Section>
      <Section titre="Votre interlocuteur">
        <div className="grid grid-cols-2 gap-2">
          <Input label="Prénom" required value={prenom} onChange={(e) => setPrenom(e.target.value)} />
          <Input label="Nom" required value={nomContact} onChange={(e) => setNomContact(e.target.value)} />
        </div>
        <Input label="Fonction" value={fonction} onChange={(e) => setFonction(e.target.value)} />
        <Input
          label={associatif ? 'Email professionnel' : "Email de l'interlocuteur"}
          type="email"
          required={associatif}
          value={email}
          onChange={(e) => setEmail(e.target.value)}
        />
      </Section>
      {associatif && (
        <Section titre="Justificatif">
          <p className="text-xs text-text">
            Joignez l'arrêté d'autorisation de votre établissement ou service, en PDF, JPG ou PNG.
          </p>
          <input
            type="file"
            aria-label="Arrêté d'autorisation"
            accept="application/pdf,image/jpeg,image/png"
            onChange={(e) => setFichier(e.target.files?.[0] ?? null)}
            className="text-xs"
          />
          <Case coche={engagement} changer={setEngagement}>
            Je m'engage à fournir l'arrêté d'autorisation sous 15 jours.
          </Case>
        </Section>
      )}
      <div className="flex flex-col gap-2">
        <Case coche={declaration} changer={setDeclaration}>
          Je certifie sur l'honneur que les informations fournies sont exactes
          {associatif && " et que je représente une association gestionnaire d'ESSMS"}.
        </Case>
        <Case coche={conditions} changer={setConditions}>
          J'accepte les <LienTexte href={routes.cgu}>conditions générales d'utilisation</LienTexte> et l'
          <LienTexte href={associatif ? routes.accesAssociations : routes.accesOrganismesPublics}>annexe d'accès applicable</LienTexte>.
        </Case>
      </div>
      {erreur !== null && (
        <p role="alert" className="text-sm text-orange">
          {erreur}
        </p>
      )}
      <Button type="submit" className="w-full" disabled={envoi}>
        {envoi ? 'Création…' : 'Créer mon accès'}
      </Button>
      <p className="text-xs text-muted">
        En créant votre accès, vous acceptez que DRAVIK traite vos données conformément à notre{' '}
        <LienTexte href={routes.confidentialite}>politique de confidentialité</LienTexte>.
      </p>
    </form>
  );
}

/** Creates an organisation of the type the query names; without a valid one, the user picks it. */
export function OrganisationCreationPage({ type }: { type: string | undefined }) {
  const valide = type === 'associatif' || type === 'public' ? type : null;
  return (
    <PageCompte largeur="max-w-[28rem]" centre>
      <Signature taille={40} />
      <TitreCompte>{valide ? libelleType(valide) : 'Créer mon organisation'}</TitreCompte>
      <div className="w-full rounded-[1rem] border border-sand bg-white p-6">
        {valide ? (
          <Formulaire type={valide} />
        ) : (
          <div className="flex flex-col gap-3">
            <p className="text-sm text-text">Quel type d'organisation créez-vous ?</p>
            {(['associatif', 'public'] as const).map((t) => (
              <ChoicePill key={t} active={false} onClick={() => navigate(`${routes.onboarding}?type=${t}`)}>
                {libelleType(t)}
              </ChoicePill>
            ))}
          </div>
        )}
      </div>
    </PageCompte>
  );
}
