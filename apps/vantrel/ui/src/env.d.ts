/** The publisher's web site address, fixed when the interface is built. */
declare const __VANTREL_SITE_EDITEUR__: string;
