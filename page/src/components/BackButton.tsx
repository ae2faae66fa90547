import type { JSX } from 'preact';

export function BackButton({ onBack }: { onBack: () => void }): JSX.Element {
  return (
    <button type="button" class="secondary-button back-button" onClick={onBack}>
      العودة للرئيسية
    </button>
  );
}
