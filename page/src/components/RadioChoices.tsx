import type { ComponentChildren, JSX, Ref, TargetedKeyboardEvent } from 'preact';
import { useId } from 'preact/hooks';
import { spokenPosition } from '../spoken';
import './QualityChoices.css';

export interface RadioOption {
  value: string;
  /** What the segment shows; its `quality-name` carries the chosen one's mark. */
  face: ComponentChildren;
  /** What the screen reader says for it, before its place in the group. */
  heard: string;
}

interface RadioChoicesProps {
  legend: string;
  options: readonly RadioOption[];
  chosen: string;
  onChoose: (value: string) => void;
  class?: string;
  id?: string;
  /** Notes said after each choice, by their ids. */
  describedBy?: string;
  /** The chosen radio, for a caller that gives it the focus. */
  chosenRef?: Ref<HTMLInputElement>;
}

/** Which way along the choices, in their order, an arrow key moves; 0 for any other key. */
export function arrowStep(key: string, rightToLeft: boolean): number {
  switch (key) {
    case 'ArrowDown':
      return 1;
    case 'ArrowUp':
      return -1;
    // The choices run with the text: in Arabic the next one lies to the left.
    case 'ArrowLeft':
      return rightToLeft ? 1 : -1;
    case 'ArrowRight':
      return rightToLeft ? -1 : 1;
    default:
      return 0;
  }
}

/** The page sets every writing direction with the dir attribute, so the nearest one is the group's. */
function runsRightToLeft(element: Element): boolean {
  return element.closest('[dir]')?.getAttribute('dir') === 'rtl';
}

/**
 * A row of segments that is one radio group of native radio buttons: one Tab stop, Space to
 * choose, and the arrows move and choose as a radio group does. Each arrow moves the focus to
 * a radio of its own, which is what the screen reader says; the settings' drop-downs changed in
 * silence. The arrows are handled here because WebKit moves its own radio groups by the
 * document's order whatever the writing direction, so in a right-to-left line the left arrow
 * would go right. Each radio's name ends with its place, "3 من 5": WebKitGTK reports every web
 * radio as the only one of its group, whatever aria-posinset says.
 */
export function RadioChoices({
  legend,
  options,
  chosen,
  onChoose,
  class: extraClass,
  id,
  describedBy,
  chosenRef,
}: RadioChoicesProps): JSX.Element {
  const name = useId();
  const onKeyDown = (event: TargetedKeyboardEvent<HTMLFieldSetElement>): void => {
    if (event.altKey || event.ctrlKey || event.metaKey) return;
    const radio = event.target;
    if (!(radio instanceof HTMLInputElement) || radio.type !== 'radio') return;
    let next: number;
    const at = options.findIndex((option) => option.value === radio.value);
    if (event.key === 'Home') next = 0;
    else if (event.key === 'End') next = options.length - 1;
    else {
      const step = arrowStep(event.key, runsRightToLeft(event.currentTarget));
      if (step === 0 || at < 0) return;
      next = (at + step + options.length) % options.length;
    }
    event.preventDefault();
    const target = options[next]!;
    onChoose(target.value);
    const radios = event.currentTarget.querySelectorAll<HTMLInputElement>('input[type="radio"]');
    radios[next]?.focus();
  };
  return (
    <fieldset id={id} class={extraClass ? `quality-choices ${extraClass}` : 'quality-choices'} onKeyDown={onKeyDown}>
      <legend>{legend}</legend>
      <div class="quality-options">
        {options.map((option, index) => (
          <label key={option.value} class="quality-option">
            <input
              type="radio"
              name={name}
              value={option.value}
              ref={option.value === chosen ? chosenRef : undefined}
              checked={option.value === chosen}
              aria-label={`${option.heard}، ${spokenPosition(index, options.length)}`}
              aria-describedby={describedBy}
              onChange={() => onChoose(option.value)}
            />
            {/* The radio's own name says all of it; the face is for the eye. */}
            <span class="quality-face" aria-hidden="true">
              {option.face}
            </span>
          </label>
        ))}
      </div>
    </fieldset>
  );
}
