import { Component, type JSX } from 'preact';
import { useState } from 'preact/hooks';
import { invokeQuietly } from '../bridge';
import { itemStateText, type QueueItem } from '../queue';

interface RowProps {
  item: QueueItem;
  onCancel: (id: number) => void;
  onRetry: (id: number) => void;
}

/** One item. Drawn again only when the item changed: the queue's events carry every item each time. */
class Row extends Component<RowProps> {
  override shouldComponentUpdate(next: RowProps): boolean {
    return next.item !== this.props.item;
  }

  override render({ item, onCancel, onRetry }: RowProps): JSX.Element {
    const title = item.title || `العنصر ${item.id}`;
    const button = (label: string, act: () => void, kind = 'queue-button'): JSX.Element => (
      <button type="button" class={kind} aria-label={`${label}: ${title}`} onClick={act}>
        {label}
      </button>
    );
    const path = item.filePath ?? '';
    return (
      <li class={`queue-item queue-${item.state}`}>
        <p class="queue-item-title" dir="auto">
          {title}
        </p>
        <p class="queue-item-state">{itemStateText(item)}</p>
        {(item.state === 'waiting' || item.state === 'running') && button('إلغاء', () => onCancel(item.id))}
        {(item.state === 'failed' || item.state === 'skipped') && button('إعادة المحاولة', () => onRetry(item.id))}
        {item.state === 'done' && button('فتح الملف', () => invokeQuietly('open_file', { path }))}
        {item.state === 'done' && button('فتح المجلد', () => invokeQuietly('open_folder', { path }))}
      </li>
    );
  }
}

interface QueueListProps {
  items: readonly QueueItem[];
  onCancel: (id: number) => void;
  onRetry: (id: number) => void;
}

/** Rows drawn at a time: a thousand rows held some 33 MiB in the web process, a hundred a tenth of it. */
export const ROWS_AT_ONCE = 100;

/** The queue's items, behind a button and a hundred at a time: a long list is neither a thousand
 *  rows held in memory nor a thousand stops on the way through the page. */
export function QueueList({ items, onCancel, onRetry }: QueueListProps): JSX.Element {
  // Open while the list is short, until the user says otherwise.
  const [chosen, setChosen] = useState<boolean | null>(null);
  const [rows, setRows] = useState(ROWS_AT_ONCE);
  const open = chosen ?? items.length <= 20;
  const more = items.length - rows;
  return (
    <div class="queue-list">
      <button type="button" class="disclosure-toggle" aria-expanded={open} onClick={() => setChosen(!open)}>
        {`العناصر (${items.length})`}
      </button>
      {open && (
        <ol>
          {items.slice(0, rows).map((item) => (
            <Row key={item.id} item={item} onCancel={onCancel} onRetry={onRetry} />
          ))}
        </ol>
      )}
      {open && more > 0 && (
        <button type="button" class="queue-button" onClick={() => setRows(rows + ROWS_AT_ONCE)}>
          {`عرض ${Math.min(more, ROWS_AT_ONCE)} أخرى من ${more}`}
        </button>
      )}
    </div>
  );
}
