import { Brand, LoadingIndicator } from './composants';
import logoEditeur from './assets/logo-ostrevia.png';

/** The page's root: the brand while the interface starts. */
export function App() {
  return (
    <div className="flex h-full flex-col items-center justify-between py-10 animate-apparition">
      <Brand />
      <LoadingIndicator message="Préparation de VANTREL…" />
      <img src={logoEditeur} alt="Ostrevia" width={160} height={40} />
    </div>
  );
}
