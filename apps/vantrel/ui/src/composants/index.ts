export { cx } from './cx';
export { prefersReducedMotion } from './mouvement';
export { Brand, BrandMark, LoaderMark, LoadingIndicator } from './marque';
export { StatusBadge, StatusPill, type StatusTone } from './statut';
export { Button, ChoicePill, Input, Switch, Textarea, type ButtonSize, type ButtonVariant } from './formulaire';
export { ActionButton, Card, SplitButton, TabBar, Toggle, type Onglet, type OptionSplit, type VarianteAction } from './primitives';
