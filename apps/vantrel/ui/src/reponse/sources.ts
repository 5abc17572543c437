/** The sources an answer cites, grouped by document. */

/** One element of the stream's "sources" event; every field may be missing. */
export interface SourceItem {
  document_id?: string;
  title?: string;
  snippet?: string;
  doc_type?: string;
  type?: string;
}

export interface SourceGroup {
  title: string | undefined;
  documentId: string | undefined;
  count: number;
  snippets: string[];
  type: string | undefined;
}

const texteOuRien = (v: unknown): string | undefined => (typeof v === 'string' ? v : undefined);

/** Items of one document (by `document_id`, else by `title`) make one group, in order of their first item. */
export function groupSources(items: readonly unknown[]): SourceGroup[] {
  const groupes = new Map<string | undefined, SourceGroup>();
  for (const brut of Array.isArray(items) ? items : []) {
    if (brut === null || typeof brut !== 'object') continue;
    const item = brut as Record<string, unknown>;
    const documentId = texteOuRien(item.document_id);
    const title = texteOuRien(item.title);
    const snippet = texteOuRien(item.snippet);
    const cle = documentId ?? title;
    let groupe = groupes.get(cle);
    if (groupe === undefined) {
      groupe = { title, documentId, count: 0, snippets: [], type: texteOuRien(item.doc_type) ?? texteOuRien(item.type) };
      groupes.set(cle, groupe);
    }
    groupe.count += 1;
    if (snippet !== undefined && snippet !== '') groupe.snippets.push(snippet);
  }
  return [...groupes.values()];
}

const libellesType: Readonly<Record<string, string>> = {
  regulation: 'Réglementation',
  reglementation: 'Réglementation',
  jurisprudence: 'Jurisprudence',
  guide: 'Guide',
  rapport: 'Rapport',
  report: 'Rapport',
  circulaire: 'Circulaire',
  instruction: 'Instruction',
  faq: 'FAQ',
  communique: 'Communiqué',
  cahier_charges: 'Cahier des charges',
  international_references: 'Référence internationale',
};

/** The French label of a source type (any case); an unknown type as it came; none without a type. */
export function sourceTypeLabel(type: unknown): string | undefined {
  if (typeof type !== 'string' || type === '') return undefined;
  return Object.hasOwn(libellesType, type.toLowerCase()) ? libellesType[type.toLowerCase()] : type;
}
