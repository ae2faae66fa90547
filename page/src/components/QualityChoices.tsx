import type { JSX } from 'preact';
import { type Choice, type ChoiceKey, choiceLabel, choiceSizeText } from '../quality';
import { spokenChoice, spokenSize } from '../spoken';
import { RadioChoices } from './RadioChoices';

interface QualityChoicesProps {
  choices: readonly Choice[];
  chosen: ChoiceKey;
  onChoose: (key: ChoiceKey) => void;
}

/** The preview's choices, each with its estimated size when it is known. */
export function QualityChoices({ choices, chosen, onChoose }: QualityChoicesProps): JSX.Element {
  const options = choices.map((choice) => {
    const size = choiceSizeText(choice);
    return {
      value: choice.key,
      heard: size === '' ? spokenChoice(choice.key) : `${spokenChoice(choice.key)}، ${spokenSize(size)}`,
      face: (
        <>
          <span class="quality-name" dir={choice.audioOnly ? undefined : 'ltr'}>
            {choiceLabel(choice.key)}
          </span>
          {/* A figure reads left to right; "الحجم غير معروف" is Arabic words. */}
          <span class="quality-size" dir={choice.estimatedBytes === null ? undefined : 'ltr'}>
            {size}
          </span>
        </>
      ),
    };
  });
  return (
    <RadioChoices
      legend="الجودة"
      options={options}
      chosen={chosen}
      onChoose={(value) => onChoose(value as ChoiceKey)}
    />
  );
}
