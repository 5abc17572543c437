/** The publisher's web site address, fixed when the interface is built. */
declare const __VANTREL_SITE_EDITEUR__: string;

/** The host of the public version file read by the update check, fixed when the interface is built. */
declare const __VANTREL_HOTE_MAJ__: string;
