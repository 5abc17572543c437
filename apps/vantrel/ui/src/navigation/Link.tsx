import type { AnchorHTMLAttributes, MouseEvent } from 'react';
import { navigate } from './liens';

interface LinkProps extends Omit<AnchorHTMLAttributes<HTMLAnchorElement>, 'href'> {
  href: string;
}

/** An ordinary anchor whose click goes through the interface's navigation, never the window's. */
export function Link({ href, onClick, ...reste }: LinkProps) {
  const suivre = (e: MouseEvent<HTMLAnchorElement>) => {
    onClick?.(e);
    if (e.defaultPrevented) return;
    e.preventDefault();
    navigate(href);
  };
  return <a href={href} onClick={suivre} {...reste} />;
}
