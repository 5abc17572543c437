// Stand-in page until the interface lands: speaks the bridge, shows the engine status.
const enWebKit = location.protocol === "app:";
let compteur = 0;

function afficher(etat) {
  const p = document.getElementById("etat");
  p.dataset.statut = etat.statut;
  p.textContent =
    etat.statut === "pret" ? `Moteur prêt (${etat.modele.nom}, version ${etat.version}).`
    : etat.statut === "erreur" ? `Moteur indisponible : ${etat.message}`
    : "Le moteur se prépare…";
}

window.__vantrel_recevoir = (m) => {
  if (m.evenement === "etat-moteur") afficher(m.donnees);
};

export async function appeler(nom, args = {}) {
  const id = ++compteur;
  const base = enWebKit ? "ipc://localhost/" : "http://ipc.localhost/";
  const r = await fetch(base + encodeURIComponent(nom), {
    method: "POST",
    body: JSON.stringify({ id, arguments: args }),
  });
  if (r.status !== 200) throw new Error(`appel ${nom} : statut ${r.status}`);
  const rep = await r.json();
  if ("erreur" in rep) throw new Error(rep.erreur);
  return rep.ok;
}

appeler("etat_moteur").then(afficher, (e) => console.error(e));
