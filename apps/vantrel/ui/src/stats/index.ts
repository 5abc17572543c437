/** The statistics view: its acceptance, placement rules, rubric icons and the panel of the page. */
export {
  isDrawableBlock,
  isKnownBlock,
  knownBlockKinds,
  ordinal,
  parseStatsView,
  placeLinear,
  valueDomain,
  type BlockKind,
  type Domaine,
  type StatsView,
} from './vue';
export { rubricIcon, rubricIcons } from './icones';
export { StatsPanel } from './StatsPanel';
