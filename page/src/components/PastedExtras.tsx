import type { JSX } from 'preact';
import type { ShownList } from '../lists';

interface PastedExtrasProps {
  pasted: NonNullable<ShownList['pasted']>;
  onOpenList: (link: string) => void;
  /** Ids of its paragraphs, for the card's description. */
  id: string;
}

/** What a paste held besides videos: each piece that is no link with its reason, the repeats, and the lists it named. */
export function PastedExtras({ pasted, onOpenList, id }: PastedExtrasProps): JSX.Element {
  const { invalid, duplicates, lists } = pasted;
  return (
    <div class="pasted-extras">
      <div id={id}>
        {invalid.length > 0 && (
          <>
            <p class="field-hint">{`${invalid.length === 1 ? 'نص واحد ليس رابطًا مقبولًا' : `${invalid.length} نصوص ليست روابط مقبولة`}:`}</p>
            <ul class="invalid-links">
              {invalid.map((piece, index) => (
                <li key={index}>
                  <bdi dir="ltr">{piece.text}</bdi>
                  {` — ${piece.error.message}`}
                </li>
              ))}
            </ul>
          </>
        )}
        {duplicates > 0 && <p class="field-note">{`روابط مكررة أُخذت مرة واحدة: ${duplicates}.`}</p>}
      </div>
      {lists.map((list) => (
        <button key={list.id} type="button" class="secondary-button" onClick={() => onOpenList(list.url)}>
          {'عرض قائمة التشغيل '}
          <bdi dir="ltr">{list.id}</bdi>
        </button>
      ))}
    </div>
  );
}
