import { useCallback, useEffect, useRef, useState, type FormEvent } from 'react';
import { Button, ChoicePill, Input, Textarea } from '../composants';
import { Link } from '../navigation/Link';
import { routes } from '../navigation/routes';
import {
  CarteCompte,
  segment,
  corpsDe,
  lirePreferences,
  objet,
  PageCompte,
  PreferencesEmail,
  RetourAccueil,
  texte,
  TitreCompte,
  useVivant,
  type Objet,
} from './communs';
import { adressesEnNombre, bilanInvitations, libelleRole, libelleStatut, libelleType } from './libelles';
import { accountFetch } from './requete';

interface Organisation {
  id: string;
  name: string;
}

const liste = (v: unknown): Objet[] => (Array.isArray(v) ? v.filter(objet) : []);

const lireOrganisations = (v: unknown): Organisation[] =>
  liste(v).flatMap((o) =>
    typeof o.id === 'string' || typeof o.id === 'number' ? [{ id: String(o.id), name: texte(o.name) }] : [],
  );

type Message = { ok: boolean; texte: string } | null;

const inviter = (id: string, email: string, role: string) =>
  accountFetch(`/api/orgs/${segment(id)}/invitations`, {
    method: 'POST',
    body: JSON.stringify({ email, role }),
    headers: { 'Content-Type': 'application/json' },
  });

function Invitations({ id, recharger }: { id: string; recharger: () => void }) {
  const vivant = useVivant();
  const [email, setEmail] = useState('');
  const [role, setRole] = useState('member');
  const [envoi, setEnvoi] = useState(false);
  const [enNombre, setEnNombre] = useState('');
  const [envoiNombre, setEnvoiNombre] = useState(false);
  const [message, setMessage] = useState<Message>(null);

  const envoyer = async (e: FormEvent) => {
    e.preventDefault();
    setMessage(null);
    setEnvoi(true);
    try {
      const r = await inviter(id, email, role);
      const corps = r.ok ? null : await corpsDe(r);
      if (!vivant.current) return;
      if (r.ok) {
        setEmail('');
        setMessage({ ok: true, texte: 'Invitation envoyée.' });
        recharger();
      } else {
        const code = corps?.error;
        setMessage({
          ok: false,
          texte:
            code === 'already_member'
              ? 'Cette personne est déjà membre.'
              : code === 'email_invalid'
                ? 'Adresse email invalide.'
                : "Échec de l'envoi.",
        });
      }
    } finally {
      if (vivant.current) setEnvoi(false);
    }
  };

  const envoyerNombre = async () => {
    const adresses = adressesEnNombre(enNombre);
    if (adresses.length === 0) {
      setMessage({ ok: false, texte: 'Aucune adresse valide.' });
      return;
    }
    setMessage(null);
    setEnvoiNombre(true);
    let n = 0;
    let f = 0;
    for (const a of adresses) {
      try {
        if ((await inviter(id, a, role)).ok) n++;
        else f++;
      } catch {
        f++;
      }
      if (!vivant.current) return;
    }
    setEnNombre('');
    setMessage({ ok: n !== 0, texte: bilanInvitations(n, f) });
    setEnvoiNombre(false);
    recharger();
  };

  return (
    <CarteCompte titre="Inviter un collègue">
      <form onSubmit={(e) => void envoyer(e)} className="flex flex-wrap items-end gap-2">
        <div className="min-w-[14rem] flex-1">
          <Input
            type="email"
            placeholder="Email professionnel"
            aria-label="Email professionnel"
            required
            value={email}
            onChange={(e) => setEmail(e.target.value)}
          />
        </div>
        <select
          aria-label="Rôle"
          value={role}
          onChange={(e) => setRole(e.target.value)}
          className="rounded-md border border-sand bg-surface px-2 py-2 text-sm text-marine"
        >
          <option value="member">Membre</option>
          <option value="admin">Administrateur</option>
        </select>
        <Button type="submit" size="sm" disabled={envoi}>
          {envoi ? 'Envoi…' : 'Inviter'}
        </Button>
      </form>
      <div className="flex flex-col gap-2">
        <Textarea
          label="Inviter plusieurs (emails séparés par des virgules ou des retours à la ligne)"
          rows={3}
          placeholder="prenom.nom@association.fr, collegue@association.fr"
          value={enNombre}
          onChange={(e) => setEnNombre(e.target.value)}
        />
        <div>
          <Button variant="ghost" size="sm" disabled={envoiNombre} onClick={() => void envoyerNombre()}>
            {envoiNombre ? 'Envoi…' : 'Inviter plusieurs'}
          </Button>
        </div>
      </div>
      {message !== null && (
        <p data-testid="message-invitation" className={message.ok ? 'text-xs text-teal' : 'text-xs text-orange'}>
          {message.texte}
        </p>
      )}
    </CarteCompte>
  );
}

function Detail({ detail, id, recharger }: { detail: Objet; id: string; recharger: () => void }) {
  const org = objet(detail.organization) ? detail.organization : {};
  const membres = liste(detail.members);
  const attente = liste(detail.invitations);
  return (
    <>
      <CarteCompte>
        <h2 className="font-serif text-xl text-marine">{texte(org.name)}</h2>
        <p className="text-sm text-text">
          {libelleType(org.type)} · {libelleStatut(org.status)} · {texte(org.siret) || 'SIRET non renseigné'}
        </p>
        <p className="text-sm text-text">Votre rôle : {libelleRole(org.role)}</p>
        <h3 className="mt-2 text-sm font-medium text-marine">Membres</h3>
        <ul data-testid="membres" className="flex flex-col divide-y divide-sand">
          {membres.map((m, i) => {
            const nom = texte(m.display_name);
            const email = texte(m.email);
            return (
              <li key={i} className="flex items-center justify-between gap-3 py-2 text-sm">
                <span className="min-w-0 break-words text-marine">
                  {nom || email || '—'}
                  {nom !== '' && email !== '' && <span className="text-xs text-muted"> {email}</span>}
                </span>
                <span className="shrink-0 text-xs text-muted">{libelleRole(m.role)}</span>
              </li>
            );
          })}
        </ul>
        {attente.length > 0 && (
          <ul data-testid="invitations" className="flex flex-col gap-1 text-xs text-muted">
            {attente.map((v, i) => (
              <li key={i}>
                {texte(v.email)} · en attente · {libelleRole(v.role)}
              </li>
            ))}
          </ul>
        )}
      </CarteCompte>
      {org.role === 'admin' && <Invitations id={id} recharger={recharger} />}
    </>
  );
}

/** The user's organisations, the selected one's members, and invitations for its administrators. */
export function OrganisationPage() {
  const vivant = useVivant();
  const [etat, setEtat] = useState<'chargement' | 'unauthenticated' | 'ready'>('chargement');
  const [organisations, setOrganisations] = useState<Organisation[]>([]);
  const [choisie, setChoisie] = useState<string | null>(null);
  const [detail, setDetail] = useState<{ id: string; corps: Objet } | null>(null);
  const [preferences, setPreferences] = useState<Objet | null>(null);

  useEffect(() => {
    void (async () => {
      try {
        const r = await accountFetch('/api/orgs');
        const corps = r.ok ? await corpsDe(r) : null;
        if (!vivant.current) return;
        if (!r.ok) {
          setEtat('unauthenticated');
          return;
        }
        setOrganisations(lireOrganisations(corps?.organizations));
        setEtat('ready');
      } catch {
        if (vivant.current) setEtat('unauthenticated');
        return;
      }
      const p = await lirePreferences();
      if (vivant.current) setPreferences(p);
    })();
  }, [vivant]);

  useEffect(() => {
    if (choisie === null && organisations.length > 0) setChoisie(organisations[0]!.id);
  }, [choisie, organisations]);

  // The selection as it is now, for answers that arrive after it changed.
  const choisieCourante = useRef(choisie);
  choisieCourante.current = choisie;

  const chargerDetail = useCallback(
    async (id: string) => {
      try {
        const r = await accountFetch(`/api/orgs/${segment(id)}`);
        if (!r.ok) return;
        const corps = await corpsDe(r);
        // Only the selected organisation's detail is kept.
        if (vivant.current && corps !== null) setDetail((d) => (id === choisieCourante.current ? { id, corps } : d));
      } catch {
        // the detail stays as it was
      }
    },
    [vivant],
  );

  useEffect(() => {
    if (choisie !== null) void chargerDetail(choisie);
  }, [choisie, chargerDetail]);

  return (
    <PageCompte>
      <TitreCompte>Mon organisation</TitreCompte>
      {etat === 'chargement' && <p className="text-sm italic text-muted">Chargement…</p>}
      {etat === 'unauthenticated' && (
        <CarteCompte>
          <p className="text-sm text-text">Connectez-vous pour accéder à votre organisation.</p>
          <Link href={routes.signIn} className="text-sm font-medium text-teal">
            Se connecter
          </Link>
        </CarteCompte>
      )}
      {etat === 'ready' && organisations.length === 0 && (
        <CarteCompte>
          <p className="text-sm text-text">Vous n'avez pas encore d'organisation. Créez-en une pour inviter vos collègues.</p>
          <Link href={routes.onboarding} className="text-sm font-medium text-teal">
            Créer mon organisation
          </Link>
        </CarteCompte>
      )}
      {etat === 'ready' && organisations.length > 1 && (
        <div className="flex flex-wrap gap-2">
          {organisations.map((o) => (
            <ChoicePill key={o.id} active={o.id === choisie} onClick={() => setChoisie(o.id)}>
              {o.name}
            </ChoicePill>
          ))}
        </div>
      )}
      {etat === 'ready' && detail !== null && detail.id === choisie && (
        <Detail detail={detail.corps} id={detail.id} recharger={() => void chargerDetail(detail.id)} />
      )}
      {etat === 'ready' && <PreferencesEmail preferences={preferences} />}
      <RetourAccueil />
    </PageCompte>
  );
}
