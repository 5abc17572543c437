// The publisher's web site, a setting of the build (VANTREL_SITE_EDITEUR): an https origin without a
// path. Read by the build and by the tests that check the addresses the page opens.
export const siteEditeur = (process.env.VANTREL_SITE_EDITEUR ?? 'https://www.vantrel.fr').replace(/\/+$/, '');
if (!/^https:\/\/[^/?#\s]+$/.test(siteEditeur)) {
  throw new Error(`VANTREL_SITE_EDITEUR : adresse https sans chemin attendue, reçu ${siteEditeur}`);
}
