import type { JSX, TargetedKeyboardEvent } from 'preact';
import { useId } from 'preact/hooks';
import { type Choice, type ChoiceKey, choiceLabel, choiceSizeText } from '../quality';
import './QualityChoices.css';

interface QualityChoicesProps {
  choices: readonly Choice[];
  chosen: ChoiceKey;
  onChoose: (key: ChoiceKey) => void;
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
 * The choices as one radio group of native radio buttons: one Tab stop, Space to choose, and
 * the arrows move and choose as a radio group does. The arrows are handled here because WebKit
 * moves its own radio groups by the document's order whatever the writing direction, so in a
 * right-to-left line the left arrow would go right.
 */
export function QualityChoices({ choices, chosen, onChoose }: QualityChoicesProps): JSX.Element {
  const name = useId();
  const onKeyDown = (event: TargetedKeyboardEvent<HTMLFieldSetElement>): void => {
    if (event.altKey || event.ctrlKey || event.metaKey) return;
    const radio = event.target;
    if (!(radio instanceof HTMLInputElement) || radio.type !== 'radio') return;
    let next: number;
    const at = choices.findIndex((choice) => choice.key === radio.value);
    if (event.key === 'Home') next = 0;
    else if (event.key === 'End') next = choices.length - 1;
    else {
      const step = arrowStep(event.key, runsRightToLeft(event.currentTarget));
      if (step === 0 || at < 0) return;
      next = (at + step + choices.length) % choices.length;
    }
    event.preventDefault();
    const target = choices[next]!;
    onChoose(target.key);
    event.currentTarget.querySelector<HTMLInputElement>(`input[value="${target.key}"]`)?.focus();
  };
  return (
    <fieldset class="quality-choices" onKeyDown={onKeyDown}>
      <legend>الجودة</legend>
      <div class="quality-options">
        {choices.map((choice) => {
          const size = choiceSizeText(choice);
          return (
            <label key={choice.key} class="quality-option">
              <input
                type="radio"
                name={name}
                value={choice.key}
                checked={choice.key === chosen}
                onChange={() => onChoose(choice.key)}
              />
              <span class="quality-face">
                <span class="quality-name" dir={choice.audioOnly ? undefined : 'ltr'}>
                  {choiceLabel(choice.key)}
                </span>
                {/* A figure reads left to right; "الحجم غير معروف" is Arabic words. */}
                <span class="quality-size" dir={choice.estimatedBytes === null ? undefined : 'ltr'}>
                  {size}
                </span>
              </span>
            </label>
          );
        })}
      </div>
    </fieldset>
  );
}
