/** The line icon of each portrait rubric; an unknown rubric takes the one of "offre". */
import { BedDouble, Building2, Flag, HandHelping, Hourglass, Stethoscope, Users, Wallet, type LucideIcon } from 'lucide-react';

export const rubricIcons: Readonly<Record<string, LucideIcon>> = {
  public: Users,
  concernes: HandHelping,
  offre: Building2,
  equipement: BedDouble,
  personnel: Stethoscope,
  depenses: Wallet,
  besoin_a_venir: Hourglass,
  vantrel_nationaux: Flag,
};

export function rubricIcon(cle: unknown): LucideIcon {
  return (typeof cle === 'string' && Object.hasOwn(rubricIcons, cle) ? rubricIcons[cle] : undefined) ?? Building2;
}
