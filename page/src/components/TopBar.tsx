import type { JSX, RefObject } from 'preact';
import type { View } from '../types';

interface TopBarProps {
  view: View;
  /** While a lookup or a download runs, the other views stay closed. */
  locked: boolean;
  covered: boolean;
  onToggle: (target: View) => void;
  /** The two view buttons, so that the focus can come back to the one that opened a view. */
  buttons: Readonly<Record<'settings' | 'about', RefObject<HTMLButtonElement | null>>>;
}

interface ViewButtonProps extends Omit<TopBarProps, 'covered' | 'buttons'> {
  target: 'settings' | 'about';
  button: RefObject<HTMLButtonElement | null>;
  label: string;
  glyph: string;
}

function ViewButton({ view, locked, onToggle, target, button, label, glyph }: ViewButtonProps): JSX.Element {
  return (
    <button
      type="button"
      ref={button}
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

export function TopBar({ covered, buttons, ...state }: TopBarProps): JSX.Element {
  return (
    <header class="topbar" inert={covered}>
      <ViewButton {...state} target="settings" button={buttons.settings} label="الإعدادات" glyph="⚙" />
      {/* Paragraphs, not inline items: WebKitGTK leaves inline items of a flex row out of the accessibility tree. */}
      <div class="mini-brand" dir="ltr">
        <p class="mini-brand-latin" lang="en">
          TOVRA
        </p>
        <p class="mini-brand-arabic" dir="rtl">
          توفرا
        </p>
      </div>
      <ViewButton {...state} target="about" button={buttons.about} label="حول التطبيق" glyph="i" />
    </header>
  );
}
