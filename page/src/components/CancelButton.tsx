import type { JSX } from 'preact';

export function CancelButton({ onCancel }: { onCancel: () => void }): JSX.Element {
  return (
    <button type="button" class="danger-button" onClick={onCancel}>
      إلغاء العملية
    </button>
  );
}
