import { useCallback, useEffect, useState, type ReactNode } from 'react';
import { LoadingIndicator } from './composants';
import { lireCompte, type ProfilCompte } from './compte/profil';
import { watchEngineStatus, type Etat } from './moteur/etat';
import { ecouterDepot, invoke } from './natif/pont';
import { errorText, evenementCompte, installerNavigation, navigate, resolveLink, type Requete } from './navigation/liens';
import { CadreEcran } from './ecrans/CadreEcran';
import { formatAccepte, texteFormatsAcceptes } from './ecrans/documents';
import { HomePage } from './ecrans/HomePage';
import { DropOverlay, ErrorNotice } from './ecrans/notices';
import { Sidebar } from './ecrans/Sidebar';
import { lireConversations, type ResumeAffiche } from './ecrans/types';

/** A document read by the engine. */
export interface Document {
  nom: string;
  format: string;
  taille: number;
  pages: number | null;
}

/** The outcome of one protection, as the engine gives it (only what the root reads is named). */
export interface Resultat {
  texte_original: string;
  texte_protege: string;
  [cle: string]: unknown;
}

export interface SessionProtection {
  document: Document | null;
  resultat: Resultat;
}

const titresComptes: Record<string, string> = {
  profil: 'Mon profil',
  organisation: 'Mon organisation',
  onboarding: 'Créer mon organisation',
  invitation: 'Invitation',
  'mot-de-passe': 'Mot de passe',
};

/** The screen of each page of the sidebar layout. */
function Ecran(p: {
  page: string;
  etat: Etat | null;
  session: SessionProtection | null;
  analyse: boolean;
  erreur: string | null;
  question: string;
  conversationActive: string | null;
  requete: Requete;
}): ReactNode {
  switch (p.page) {
    case 'interroger':
      return (
        <CadreEcran
          titre="Interroger VANTREL"
          data-question={p.question}
          data-conversation={p.conversationActive ?? ''}
        />
      );
    case 'protection':
      return (
        <CadreEcran titre="Protection des données" aria-busy={p.analyse}>
          {p.analyse && <LoadingIndicator message="Analyse du document…" />}
          {p.erreur !== null && (
            <p role="alert" className="text-sm text-orange">
              {p.erreur}
            </p>
          )}
          {p.session !== null && (
            <div data-testid="resultat" className="flex flex-col gap-2">
              {typeof p.session.document?.nom === 'string' && <p className="text-sm text-muted">{p.session.document.nom}</p>}
              <pre className="font-mono text-sm whitespace-pre-wrap text-marine">{String(p.session.resultat?.texte_protege ?? '')}</pre>
            </div>
          )}
        </CadreEcran>
      );
    case 'historique':
      return <CadreEcran titre="Historique" />;
    case 'parametres':
      return <CadreEcran titre="Paramètres" />;
    default: {
      const titre = titresComptes[p.page];
      if (titre !== undefined) {
        return <CadreEcran titre={titre} data-requete={JSON.stringify(p.requete)} />;
      }
      return <CadreEcran titre="Documents" />;
    }
  }
}

/** The page's root: the current page, what the screens share, and the window's drops and links. */
export function App() {
  const etat = watchEngineStatus();
  const [page, setPage] = useState('accueil');
  const [session, setSession] = useState<SessionProtection | null>(null);
  const [analyse, setAnalyse] = useState(false);
  const [erreur, setErreur] = useState<string | null>(null);
  const [question, setQuestion] = useState('');
  const [survol, setSurvol] = useState(false);
  const [conversations, setConversations] = useState<ResumeAffiche[]>([]);
  const [conversationActive, setConversationActive] = useState<string | null>(null);
  const [requete, setRequete] = useState<Requete>({});
  const [profil, setProfil] = useState<ProfilCompte | null>(null);

  const aller = useCallback((p: string) => {
    setErreur(null);
    setPage(p);
  }, []);

  const chargerConversations = useCallback(async () => {
    try {
      setConversations(lireConversations(await invoke('conversations_lister')));
    } catch {
      setConversations([]);
    }
  }, []);

  const protegerFichier = useCallback(async (chemin: string) => {
    setPage('protection');
    if (!formatAccepte(chemin)) {
      setErreur(texteFormatsAcceptes);
      return;
    }
    setErreur(null);
    setAnalyse(true);
    try {
      const r = await invoke<SessionProtection>('pseudonymiser_fichier', { chemin });
      setSession({ document: r.document, resultat: r.resultat });
    } catch (e) {
      setErreur(errorText(e));
    } finally {
      setAnalyse(false);
    }
  }, []);

  const protegerTexte = useCallback(async (texte: string) => {
    setPage('protection');
    setErreur(null);
    setAnalyse(true);
    try {
      const resultat = await invoke<Resultat>('pseudonymiser_texte', { texte });
      setSession({ document: null, resultat });
    } catch (e) {
      setErreur(errorText(e));
    } finally {
      setAnalyse(false);
    }
  }, []);

  const interroger = useCallback(
    (q: string) => {
      setQuestion(q);
      setConversationActive(null);
      aller('interroger');
    },
    [aller],
  );

  const ouvrirConversation = useCallback(
    (id: string) => {
      setQuestion('');
      setConversationActive(id);
      aller('interroger');
    },
    [aller],
  );

  const supprimerConversation = useCallback(
    async (id: string) => {
      try {
        await invoke('conversation_supprimer', { id });
      } catch {
        return;
      }
      setConversationActive((a) => (a === id ? null : a));
      await chargerConversations();
    },
    [chargerConversations],
  );

  useEffect(() => {
    let actif = true;
    const relireCompte = () => {
      void lireCompte().then((p) => actif && setProfil(p));
    };
    relireCompte();
    window.addEventListener(evenementCompte, relireCompte);
    void chargerConversations();

    const arreterDepot = ecouterDepot((depot) => {
      if (!actif || depot === null || typeof depot !== 'object') return;
      if (depot.type === 'enter' || depot.type === 'over') setSurvol(true);
      else if (depot.type === 'leave') setSurvol(false);
      else if (depot.type === 'drop') {
        setSurvol(false);
        const premier = Array.isArray(depot.chemins) ? depot.chemins[0] : undefined;
        if (typeof premier === 'string') void protegerFichier(premier);
      }
    });

    // A file dropped on the page never loads in the window: the shell reports drops with their paths.
    const empecher = (e: DragEvent) => e.preventDefault();
    document.addEventListener('dragover', empecher);
    document.addEventListener('drop', empecher);

    const retirerNavigation = installerNavigation((adresse) => {
      void resolveLink(adresse, {
        montrer: (p, q) => {
          setRequete(q);
          aller(p);
        },
        erreur: setErreur,
      });
    });

    // No anchor ever navigates the window: its address goes through the interface's navigation.
    const clic = (e: MouseEvent) => {
      if (e.defaultPrevented) return;
      const ancre = e.target instanceof Element ? e.target.closest('a[href]') : null;
      const adresse = ancre?.getAttribute('href');
      if (adresse == null || adresse.startsWith('#')) return;
      e.preventDefault();
      navigate(adresse);
    };
    const clicAuxiliaire = (e: MouseEvent) => {
      const ancre = e.target instanceof Element ? e.target.closest('a[href]') : null;
      if (ancre && !ancre.getAttribute('href')?.startsWith('#')) e.preventDefault();
    };
    document.addEventListener('click', clic);
    document.addEventListener('auxclick', clicAuxiliaire);

    return () => {
      actif = false;
      window.removeEventListener(evenementCompte, relireCompte);
      void arreterDepot.then((f) => f());
      document.removeEventListener('dragover', empecher);
      document.removeEventListener('drop', empecher);
      retirerNavigation();
      document.removeEventListener('click', clic);
      document.removeEventListener('auxclick', clicAuxiliaire);
    };
  }, [aller, chargerConversations, protegerFichier]);

  const dessus = (
    <>
      {erreur !== null && page !== 'protection' && <ErrorNotice erreur={erreur} fermer={() => setErreur(null)} />}
      {survol && <DropOverlay />}
    </>
  );

  if (page === 'accueil') {
    return (
      <div className="h-full animate-apparition">
        <HomePage
          etat={etat}
          aller={aller}
          protegerTexte={(t) => void protegerTexte(t)}
          protegerFichier={(c) => void protegerFichier(c)}
          interroger={interroger}
          profil={profil}
        />
        {dessus}
      </div>
    );
  }

  return (
    <div className="flex h-full">
      <Sidebar
        page={page}
        aller={aller}
        etat={etat}
        conversations={conversations}
        conversationActive={conversationActive}
        ouvrirConversation={ouvrirConversation}
        nouvelleConversation={() => interroger('')}
        supprimerConversation={(id) => void supprimerConversation(id)}
        profil={profil}
      />
      <main key={page} className="min-w-0 flex-1 overflow-y-auto bg-surface animate-apparition">
        <Ecran
          page={page}
          etat={etat}
          session={session}
          analyse={analyse}
          erreur={erreur}
          question={question}
          conversationActive={conversationActive}
          requete={requete}
        />
      </main>
      {dessus}
    </div>
  );
}
