import { useCallback, useEffect, useState, type ReactNode } from 'react';
import { AccountPages, pageCompte } from './compte/AccountPages';
import { lireCompte, type ProfilCompte } from './compte/profil';
import { watchEngineStatus, type Etat } from './moteur/etat';
import { ecouterDepot, invoke } from './natif/pont';
import { errorText, evenementCompte, installerNavigation, navigate, resolveLink, type Requete } from './navigation/liens';
import { ConversationScreen } from './conversation/ConversationScreen';
import { formatAccepte, texteFormatsAcceptes } from './ecrans/documents';
import { HomePage } from './ecrans/HomePage';
import { DropOverlay, ErrorNotice } from './ecrans/notices';
import { Sidebar } from './ecrans/Sidebar';
import { ProtectionScreen, type SessionAffichee } from './protection/ProtectionScreen';
import { lireConversations, type ResumeAffiche } from './ecrans/types';
import { DocumentsPlaceholder, HistoryScreen } from './reglages/HistoryScreen';
import { SettingsScreen } from './reglages/SettingsScreen';
import { UpdateBanner } from './reglages/UpdateBanner';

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
  fermer: () => void;
  protegerTexte: (texte: string) => void;
  protegerFichier: (chemin: string) => void;
  setErreur: (erreur: string | null) => void;
  conversations: ResumeAffiche[];
  ouvrirConversation: (id: string) => void;
  relireConversations: () => void;
  questionUtilisee: () => void;
}): ReactNode {
  switch (p.page) {
    case 'interroger':
      return (
        <ConversationScreen
          conversationId={p.conversationActive}
          onConversation={p.ouvrirConversation}
          onTourTermine={p.relireConversations}
          initialQuestion={p.question}
          onInitialQuestionUsed={p.questionUtilisee}
          etat={p.etat}
        />
      );
    case 'protection':
      return (
        <ProtectionScreen
          etat={p.etat}
          session={p.session as SessionAffichee | null}
          analyse={p.analyse}
          erreur={p.erreur}
          fermer={p.fermer}
          protegerTexte={p.protegerTexte}
          protegerFichier={p.protegerFichier}
          setErreur={p.setErreur}
        />
      );
    case 'historique':
      return <HistoryScreen conversations={p.conversations} ouvrirConversation={p.ouvrirConversation} />;
    case 'parametres':
      return <SettingsScreen etat={p.etat} />;
    default: {
      if (pageCompte(p.page)) return <AccountPages page={p.page} query={p.requete} />;
      return (
        <DocumentsPlaceholder
          titre="Documents"
          texte="Retrouvez ici vos dossiers de documents protégés, avec des pseudonymes stables d'un document à l'autre."
        />
      );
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
          fermer={() => setSession(null)}
          protegerTexte={(t) => void protegerTexte(t)}
          protegerFichier={(c) => void protegerFichier(c)}
          setErreur={setErreur}
          conversations={conversations}
          ouvrirConversation={ouvrirConversation}
          relireConversations={() => void chargerConversations()}
          questionUtilisee={() => setQuestion('')}
        />
      </main>
      <UpdateBanner />
      {dessus}
    </div>
  );
}
