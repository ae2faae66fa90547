import type { JSX } from 'preact';
import type { View } from '../types';

interface TopBarProps {
  view: View;
  /** While a lookup or a download runs, the other views stay closed. */
  locked: boolean;
  covered: boolean;
  onToggle: (target: View) => void;
}

interface ViewButtonProps extends Omit<TopBarProps, 'covered'> {
  target: View;
  label: string;
  glyph: string;
}

function ViewButton({ view, locked, onToggle, target, label, glyph }: ViewButtonProps): JSX.Element {
  return (
    <button
      type="button"
      class="icon-button"
      aria-label={label}
      aria-pressed={view === target}
      disabled={locked}
      onClick={() => onToggle(target)}
    >
      {glyph}
    </button>
  );
}

export function TopBar({ covered, ...state }: TopBarProps): JSX.Element {
  return (
    <header class="topbar" inert={covered}>
      <ViewButton {...state} target="settings" label="الإعدادات" glyph="⚙" />
      <div class="mini-brand" dir="ltr">
        <strong>TOVRA</strong>
        <span>توفرا</span>
      </div>
      <ViewButton {...state} target="about" label="حول التطبيق" glyph="i" />
    </header>
  );
}
