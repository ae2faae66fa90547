import type { JSX } from 'preact';
import { useFocusFieldOnShow, useFocusOnShow } from '../hooks/useFocusOnShow';
import type { ErrorRecord } from '../types';

export const CANCELLED_TEXT = 'تم إلغاء التنزيل.';

interface LinkFormCardProps {
  url: string;
  /** The lookup is running: the form stays as it is, locked. */
  fetching: boolean;
  /** A clipboard failure, shown under the field rather than as the error card. */
  error: ErrorRecord | null;
  /** The download just cancelled: a short line over the field confirms it. */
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
  // After a cancel the focus goes to the note, not the field: a text field can report its caret
  // before its focus, and Orca 48 then takes it as the focus without a word, so the cancel was
  // not heard. The note is an article named by its line, which both Orcas say, and it takes the
  // focus in the task that removes the download's card, as the cards do.
  const field = useFocusFieldOnShow<HTMLInputElement>(focusField && !cancelled);
  const note = useFocusOnShow<HTMLElement>(focusField && cancelled);
  const canSubmit = url.trim() !== '' && !fetching;
  return (
    <form class="url-form" onSubmit={onSubmit}>
      <label for="video-url">رابط الفيديو</label>
      {/* Said when it takes the focus, and again with the field, which Tab reaches next. A
          paragraph in the article, not text of its own, which Orca would say after its name. */}
      {!fetching && cancelled && (
        <article class="field-note" ref={note} tabIndex={-1} aria-labelledby="video-url-cancelled">
          <p id="video-url-cancelled">{CANCELLED_TEXT}</p>
        </article>
      )}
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
