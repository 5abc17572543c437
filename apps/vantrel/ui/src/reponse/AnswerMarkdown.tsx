/**
 * An answer's Markdown as the page draws it: restored values marked, links opened only through the
 * system browser when they are https, raw HTML shown as text, images reduced to their alt text.
 */
import { memo, useContext, useMemo, type CSSProperties, type ReactNode } from 'react';
import Markdown, { type Components } from 'react-markdown';
import { cx } from '../composants';
import { openLink } from '../navigation/liens';
import { safeLink } from './liens';
import { cleDeAncre, pluginsMarkdown, prepareAnswer } from './markdown';
import { ReidentificationContext } from './placeholders';

/** The tooltip of a restored value. */
export const titreValeurRestauree = (cle: string) => `Valeur restaurée sur cet ordinateur · remplaçait « ${cle} »`;

type ProprietesCellule = { node?: { properties?: Record<string, unknown> }; children?: ReactNode };

/** The column's alignment from the delimiter row, and nothing else of an inline style. */
const alignement = (node: ProprietesCellule['node']): CSSProperties | undefined => {
  const a = node?.properties?.align;
  return a === 'left' || a === 'center' || a === 'right' ? { textAlign: a } : undefined;
};

const elements: Components = {
  h1: ({ children }) => <h2 className="mt-3 mb-1 font-serif text-[1.125rem] font-semibold text-marine">{children}</h2>,
  h2: ({ children }) => <h2 className="mt-3 mb-1 font-serif text-[1.125rem] font-semibold text-marine">{children}</h2>,
  h3: ({ children }) => <h3 className="mt-2 mb-0.5 font-serif text-base font-semibold text-marine">{children}</h3>,
  h4: ({ children }) => <h4 className="mt-2 text-sm font-semibold text-marine">{children}</h4>,
  h5: ({ children }) => <h4 className="mt-2 text-sm font-semibold text-marine">{children}</h4>,
  h6: ({ children }) => <h4 className="mt-2 text-sm font-semibold text-marine">{children}</h4>,
  p: ({ children }) => <p className="whitespace-pre-line text-sm leading-relaxed text-marine/90">{children}</p>,
  ul: ({ children, className }) => (
    <ul className={cx('flex list-disc flex-col gap-1 pl-5 text-sm marker:text-teal', className === 'contains-task-list' && 'list-none pl-1')}>
      {children}
    </ul>
  ),
  ol: ({ children, start }) => (
    <ol start={start} className="flex list-decimal flex-col gap-1 pl-5 text-sm marker:font-semibold marker:text-teal">
      {children}
    </ol>
  ),
  li: ({ children }) => <li className="text-marine/90 [&>ol]:mt-1 [&>ul]:mt-1">{children}</li>,
  input: ({ checked }) => <input type="checkbox" checked={checked === true} disabled readOnly className="mr-1.5 align-middle accent-teal" />,
  strong: ({ children }) => <strong className="font-semibold text-marine">{children}</strong>,
  em: ({ children }) => <em className="italic">{children}</em>,
  del: ({ children }) => <del className="text-marine/60">{children}</del>,
  blockquote: ({ children }) => (
    <blockquote className="border-l-2 border-teal/40 pl-3 text-sm italic text-marine/75">{children}</blockquote>
  ),
  hr: () => <hr className="my-3 border-sand" />,
  pre: ({ children }) => (
    <pre className="overflow-x-auto rounded-md border border-sand bg-ivory/70 px-3 py-2 text-[0.78rem] leading-relaxed text-marine [&_code]:bg-transparent [&_code]:p-0">
      {children}
    </pre>
  ),
  code: ({ children }) => <code className="rounded-[0.35rem] bg-sand/30 px-1 font-mono text-[0.8em]">{children}</code>,
  img: ({ alt }) => (typeof alt === 'string' && alt !== '' ? <span className="italic text-muted">{alt}</span> : null),
  table: ({ children }) => (
    <div className="overflow-x-auto rounded-md border border-sand bg-surface">
      <table className="w-full border-collapse text-left text-[0.8125rem] leading-snug">{children}</table>
    </div>
  ),
  thead: ({ children }) => <thead className="bg-teal-pale">{children}</thead>,
  tbody: ({ children }) => <tbody className="[&>tr:nth-child(even)]:bg-ivory/60 [&>tr:hover]:bg-teal-light">{children}</tbody>,
  tr: ({ children }) => <tr className="border-b border-sand/70 last:border-b-0">{children}</tr>,
  th: ({ node, children }: ProprietesCellule) => (
    <th style={alignement(node)} className="whitespace-nowrap border-b border-sand px-2 py-1.5 align-bottom font-semibold text-marine">
      {children}
    </th>
  ),
  td: ({ node, children }: ProprietesCellule) => (
    <td style={alignement(node)} className="min-w-[7rem] px-2 py-1.5 align-top text-marine/85">
      {children}
    </td>
  ),
  a: ({ href, children }) => {
    const cle = cleDeAncre(href);
    if (cle !== null) {
      return (
        <mark
          data-valeur-restauree={cle}
          title={titreValeurRestauree(cle)}
          className="rounded-[0.35rem] bg-orange/15 px-0.5 text-marine underline decoration-orange/60 decoration-dotted underline-offset-2"
        >
          {children}
        </mark>
      );
    }
    const url = safeLink(href);
    if (url === null) return <>{children}</>;
    return (
      <a
        href={url}
        rel="noreferrer noopener"
        referrerPolicy="no-referrer"
        className="text-teal underline hover:text-marine"
        onClick={(e) => {
          e.preventDefault();
          openLink(url);
        }}
      >
        {children}
      </a>
    );
  },
};

/** Footnotes speak French. */
const optionsNotes = { footnoteLabel: 'Notes', footnoteBackLabel: 'Revenir au texte' };

interface AnswerMarkdownProps {
  texte: string;
  className?: string;
}

/** Draws an answer's Markdown, restoring the placeholders its context knows. */
export const AnswerMarkdown = memo(function AnswerMarkdown({ texte, className }: AnswerMarkdownProps) {
  const reidentification = useContext(ReidentificationContext);
  const prepare = useMemo(() => prepareAnswer(texte, reidentification), [texte, reidentification]);
  return (
    <div className={cx('flex flex-col gap-2 break-words', className)} data-testid="markdown">
      <Markdown remarkPlugins={pluginsMarkdown} remarkRehypeOptions={optionsNotes} components={elements}>
        {prepare}
      </Markdown>
    </div>
  );
});
