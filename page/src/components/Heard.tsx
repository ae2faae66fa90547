import type { ComponentChildren, JSX } from 'preact';

interface HeardProps {
  /** What the screen reader says in place of what is shown. */
  as: string;
  /** What is shown: a plain text is drawn by the style sheet, with no text of its own in the tree. */
  children: ComponentChildren;
  id?: string;
  /** An id for the words alone, for a name made of them: WebKitGTK puts what aria-hides into a name too. */
  heardId?: string;
}

/**
 * Text shown in its short form and heard in words: the words are in the accessibility tree, out
 * of sight, and the shown form is left out of it. aria-hidden keeps the shown form out of a
 * description (not out of a name made with aria-labelledby, hence `heardId`), but WebKitGTK still
 * puts its text into the paragraph's own, which Orca reads line by line; a plain text is therefore
 * drawn as generated content with no alternative.
 */
export function Heard({ as, children, id, heardId }: HeardProps): JSX.Element {
  return (
    <span class="heard" id={id}>
      {typeof children === 'string' ? (
        <span class="shown" aria-hidden="true" data-shown={children} />
      ) : (
        <span aria-hidden="true">{children}</span>
      )}
      <span class="for-the-ear" id={heardId}>
        {as}
      </span>
    </span>
  );
}
