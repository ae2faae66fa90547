import type { ComponentChildren, JSX } from 'preact';
import { useId, useState } from 'preact/hooks';

interface DisclosureProps {
  class: string;
  title: string;
  children: ComponentChildren;
}

/** A section opened and closed by a button. A button, unlike <summary>, reaches the accessibility
 *  tree with its role and its expanded or collapsed state. */
export function Disclosure({ class: boxClass, title, children }: DisclosureProps): JSX.Element {
  const [open, setOpen] = useState(false);
  const body = useId();
  return (
    <div class={boxClass}>
      <button
        type="button"
        class="disclosure-toggle"
        aria-expanded={open}
        aria-controls={body}
        onClick={() => setOpen((was) => !was)}
      >
        {title}
      </button>
      <div id={body} class="disclosure-body" hidden={!open}>
        {children}
      </div>
    </div>
  );
}
