import type { JSX } from 'preact';

interface ToggleSettingProps {
  title: string;
  /** One short line under the title that says when or how often. */
  note: string;
  checked: boolean;
  onChange: (checked: boolean) => void;
}

/** A switch that is a real checkbox under its label, drawn as a sliding knob. */
export function ToggleSetting({ title, note, checked, onChange }: ToggleSettingProps): JSX.Element {
  return (
    <label class="toggle-row">
      <span class="toggle-text">
        <span class="toggle-title">{title}</span>
        <small>{note}</small>
      </span>
      <input type="checkbox" checked={checked} onChange={(event) => onChange(event.currentTarget.checked)} />
      <span class="switch" aria-hidden="true">
        <span class="knob" />
      </span>
    </label>
  );
}
