import type { JSX } from 'preact';
import { useFocusFieldOnShow } from '../hooks/useFocusOnShow';
import type { ErrorRecord } from '../types';

export const CANCELLED_TEXT = 'تم إلغاء التنزيل.';

interface LinkFormCardProps {
  url: string;
  /** The lookup is running: the form stays as it is, locked. */
  fetching: boolean;
  /** A clipboard failure, shown under the field rather than as the error card. */
  error: ErrorRecord | null;
  /** The download just cancelled: a short line under the field confirms it. */
  cancelled?: boolean;
  /** The form came back after something else (not the page's first screen, which stays as drawn). */
  focusField: boolean;
  onUrl: (next: string) => void;
  onPaste: () => void;
  onSubmit: (event: Event) => void;
}

export function LinkFormCard({
  url,
  fetching,
  error,
  cancelled = false,
  focusField,
  onUrl,
  onPaste,
  onSubmit,
}: LinkFormCardProps): JSX.Element {
  const field = useFocusFieldOnShow<HTMLInputElement>(focusField);
  const canSubmit = url.trim() !== '' && !fetching;
  return (
    <form class="url-form" onSubmit={onSubmit}>
      <label for="video-url">رابط الفيديو</label>
      <div class="url-input-wrap">
        {/* A text field, not a URL one: the web view's own check refuses a link without its scheme
            with an English bubble, while the backend answers every text in Arabic. */}
        <input
          id="video-url"
          ref={field}
          type="text"
          inputMode="url"
          dir="ltr"
          autocomplete="off"
          autocapitalize="off"
          spellcheck={false}
          placeholder="الصق رابط فيديو يوتيوب هنا"
          aria-describedby={
            [!fetching && error ? 'video-url-hint' : '', !fetching && cancelled ? 'video-url-cancelled' : '']
              .filter(Boolean)
              .join(' ') || undefined
          }
          value={url}
          disabled={fetching}
          onInput={(event) => onUrl(event.currentTarget.value)}
          // A one-line field drops a paste's line breaks and runs its links together; as spaces
          // they stay several links.
          onPaste={(event) => {
            const text = event.clipboardData?.getData('text') ?? '';
            if (!/[\r\n]/.test(text)) return;
            event.preventDefault();
            const field = event.currentTarget;
            field.setRangeText(text.replace(/[\r\n]+/g, ' '), field.selectionStart ?? 0, field.selectionEnd ?? 0, 'end');
            onUrl(field.value);
          }}
        />
        <button type="button" class="paste-button" disabled={fetching} onClick={onPaste}>
          لصق
        </button>
      </div>
      {!fetching && error && (
        <p class="field-hint" id="video-url-hint" role="status">
          {error.message}
        </p>
      )}
      {/* Said with the field, which takes the focus back after a cancel. */}
      {!fetching && cancelled && (
        <p class="field-note" id="video-url-cancelled" role="status">
          {CANCELLED_TEXT}
        </p>
      )}
      <button type="submit" class="primary-button" disabled={!canSubmit}>
        {fetching ? (
          <>
            <span class="spinner" aria-hidden="true" />
            {' يتم جلب البيانات…'}
          </>
        ) : (
          <>
            {'تحويل إلى MP4 '}
            <span aria-hidden="true">←</span>
          </>
        )}
      </button>
    </form>
  );
}
