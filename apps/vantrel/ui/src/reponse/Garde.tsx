import { Component, type ReactNode } from 'react';

/** Leaves out a part that throws while drawing, so that the rest of the screen stays. */
export class Garde extends Component<{ children: ReactNode }, { echec: boolean }> {
  state = { echec: false };
  static getDerivedStateFromError() {
    return { echec: true };
  }
  render() {
    return this.state.echec ? null : this.props.children;
  }
}
