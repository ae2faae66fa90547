import type { ComponentChildren, JSX } from 'preact';

interface HeardProps {
  /** What the screen reader says in place of what is shown. */
  as: string;
  children: ComponentChildren;
  id?: string;
}

/**
 * Text shown in its short form and heard in words: the shown form is left out of the
 * accessibility tree and the words are in it, out of sight. A block of its own, since
 * WebKitGTK leaves inline items of a flex row out of the tree.
 */
export function Heard({ as, children, id }: HeardProps): JSX.Element {
  return (
    <span class="heard" id={id}>
      <span aria-hidden="true">{children}</span>
      <span class="for-the-ear">{as}</span>
    </span>
  );
}
