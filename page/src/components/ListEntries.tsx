import { Component, type JSX, type TargetedKeyboardEvent } from 'preact';
import { useRef } from 'preact/hooks';
import { formatDuration } from '../format';
import type { ListEntry } from '../lists';
import { reasonText } from '../listWords';
import { spokenDuration } from '../spoken';

interface RowProps {
  entry: ListEntry;
  checked: boolean;
  /** The list's one Tab stop until the keyboard moves on. */
  tabStop: boolean;
  onToggle: (id: string) => void;
}

// YouTube's English stand-ins for a title it no longer shows, which the reason says in Arabic.
const STAND_IN = /^\[(Private|Deleted|Unavailable) video\]$/;

/** The entry's title as shown and heard: an unavailable one's stand-in gives way to its reason. */
function shownTitle(entry: ListEntry): string {
  return !entry.available && STAND_IN.test(entry.title) ? reasonText(entry.reason) : entry.title;
}

/** What the screen reader says for an entry, before its checked state: its title and length, or why it cannot be had. */
export function entryHeard(entry: ListEntry): string {
  if (!entry.available) {
    const title = shownTitle(entry);
    return title === entry.title ? `${title}، ${reasonText(entry.reason)}` : title;
  }
  const length = spokenDuration(entry.duration);
  return length ? `${entry.title}، ${length}` : entry.title;
}

/**
 * One entry: a native check box, which both Orca 43 and 48 say with its name and state as the
 * focus reaches it. Drawn again only when its own props change, so that a toggle in a list of
 * thousands redraws one row.
 */
class EntryRow extends Component<RowProps> {
  override shouldComponentUpdate(next: RowProps): boolean {
    const now = this.props;
    return next.entry !== now.entry || next.checked !== now.checked || next.tabStop !== now.tabStop;
  }

  override render({ entry, checked, tabStop, onToggle }: RowProps): JSX.Element {
    return (
      <li class={entry.available ? 'list-entry' : 'list-entry unavailable'}>
        <label>
          <input
            type="checkbox"
            checked={checked}
            disabled={!entry.available}
            tabIndex={tabStop ? 0 : -1}
            aria-label={entryHeard(entry)}
            onChange={() => onToggle(entry.id)}
          />
          <bdi class="entry-title" aria-hidden="true">
            {shownTitle(entry)}
          </bdi>
          <span class="entry-length" aria-hidden="true" dir={entry.available ? 'ltr' : undefined}>
            {entry.available
              ? entry.duration
                ? formatDuration(entry.duration)
                : ''
              : shownTitle(entry) === entry.title
                ? reasonText(entry.reason)
                : ''}
          </span>
        </label>
      </li>
    );
  }
}

interface ListEntriesProps {
  entries: readonly ListEntry[];
  chosen: ReadonlySet<string>;
  onToggle: (id: string) => void;
  labelledBy: string;
}

const STEPS: Readonly<Record<string, number>> = { ArrowDown: 1, ArrowUp: -1, PageDown: 10, PageUp: -10 };

/**
 * Every entry, each drawn and in the document, so the keyboard and the screen reader reach all of
 * them; the rows are kept light instead (a text, a length, a box), which a scroll through 5,000
 * keeps within a frame. The list is
 * one Tab stop whose arrows move from box to box (Home, End, ten at a time with the page keys),
 * passing over the entries that cannot be chosen; Space checks, as on any check box.
 */
export function ListEntries({ entries, chosen, onToggle, labelledBy }: ListEntriesProps): JSX.Element {
  const list = useRef<HTMLUListElement>(null);
  const boxes = (): HTMLInputElement[] => [...(list.current?.querySelectorAll('input:not(:disabled)') ?? [])] as HTMLInputElement[];
  const moveTo = (box: HTMLInputElement | undefined, from: HTMLInputElement): void => {
    if (!box || box === from) return;
    from.tabIndex = -1;
    box.tabIndex = 0;
    box.focus();
  };
  const onKeyDown = (event: TargetedKeyboardEvent<HTMLUListElement>): void => {
    const box = event.target;
    if (!(box instanceof HTMLInputElement) || event.altKey || event.ctrlKey || event.metaKey) return;
    const all = boxes();
    const at = all.indexOf(box);
    let next: number;
    if (event.key === 'Home') next = 0;
    else if (event.key === 'End') next = all.length - 1;
    else if (Object.hasOwn(STEPS, event.key)) next = Math.min(all.length - 1, Math.max(0, at + STEPS[event.key]!));
    else return;
    event.preventDefault();
    moveTo(all[next], box);
  };
  // A box reached by a click or by the screen reader's own cursor becomes the Tab stop, so Tab
  // comes back to where the user was; the first entry may be one that cannot be chosen.
  const onFocus = (event: FocusEvent): void => {
    const box = event.target;
    if (!(box instanceof HTMLInputElement)) return;
    for (const other of list.current?.querySelectorAll<HTMLInputElement>('input[tabindex="0"]') ?? []) {
      if (other !== box) other.tabIndex = -1;
    }
    box.tabIndex = 0;
  };
  const firstOpen = entries.findIndex((entry) => entry.available);
  return (
    <ul class="list-entries" ref={list} aria-labelledby={labelledBy} onKeyDown={onKeyDown} onFocusCapture={onFocus}>
      {entries.map((entry, index) => (
        <EntryRow
          key={entry.id}
          entry={entry}
          checked={chosen.has(entry.id)}
          tabStop={index === firstOpen}
          onToggle={onToggle}
        />
      ))}
    </ul>
  );
}
