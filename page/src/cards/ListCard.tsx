import type { JSX, TargetedKeyboardEvent } from 'preact';
import { useId, useState } from 'preact/hooks';
import './ListCard.css';
import { FolderPath } from '../components/FolderPath';
import { Heard } from '../components/Heard';
import { ListEntries } from '../components/ListEntries';
import { PastedExtras } from '../components/PastedExtras';
import { RadioChoices } from '../components/RadioChoices';
import { ToggleSetting } from '../components/ToggleSetting';
import { formatDuration } from '../format';
import { useFocusOnShow } from '../hooks/useFocusOnShow';
import { useListDownload } from '../hooks/useListDownload';
import type { ShownList } from '../lists';
import { totalSeconds, videoCount } from '../listWords';
import { ALL_KEYS, type ChoiceKey, choiceKey, choiceLabel, DEFAULT_CHOICE } from '../quality';
import { spokenChoice, spokenDuration } from '../spoken';

interface ListCardProps {
  list: ShownList;
  /** The settings' folder, which the list's own folder goes inside. */
  folder: string;
  /** The remembered choice as stored: the list's starting choice. */
  remembered: unknown;
  signInBrowser: string | null;
  embedMetadata: boolean;
  onOpenList: (link: string) => void;
  onBack: () => void;
}

const QUALITY_OPTIONS = ALL_KEYS.map((key) => ({
  value: key,
  heard: spokenChoice(key),
  face: (
    <span class="quality-name" dir={key === 'audio' ? undefined : 'ltr'}>
      {choiceLabel(key)}
    </span>
  ),
}));

function availableIds(list: ShownList): Set<string> {
  return new Set(list.entries.flatMap((entry) => (entry.available ? [entry.id] : [])));
}

/** What a press came to: a new paragraph for each answer, since the focus arriving on it is what is heard. */
function ListResult({ text }: { text: string }): JSX.Element {
  const line = useFocusOnShow<HTMLParagraphElement>();
  return (
    <p class="field-note list-result" ref={line} tabIndex={-1}>
      {text}
    </p>
  );
}

/** A list's videos to choose from, with one quality and one folder for all of them. */
export function ListCard({
  list,
  folder,
  remembered,
  signInBrowser,
  embedMetadata,
  onOpenList,
  onBack,
}: ListCardProps): JSX.Element {
  const card = useFocusOnShow<HTMLElement>();
  const heading = useId();
  const summary = useId();
  const extras = useId();
  const [chosen, setChosen] = useState(() => availableIds(list));
  const [choice, setChoice] = useState<ChoiceKey>(() => choiceKey(remembered) ?? DEFAULT_CHOICE);
  const [ownFolder, setOwnFolder] = useState(true);
  const [numbered, setNumbered] = useState(false);
  const download = useListDownload(list, folder, ownFolder);

  const count = list.entries.length;
  const unavailable = count - availableIds(list).size;
  const total = totalSeconds(list.entries);
  const shownTotal = total === null ? '' : formatDuration(total);
  const heardSummary = [videoCount(count), spokenDuration(total), unavailable > 0 ? `${unavailable} غير متاح` : null]
    .filter(Boolean)
    .join('، ');
  const toggle = (id: string): void =>
    setChosen((now) => {
      const next = new Set(now);
      if (!next.delete(id)) next.add(id);
      return next;
    });
  const onKeyDown = (event: TargetedKeyboardEvent<HTMLElement>): void => {
    if (event.key === 'Escape' && !event.defaultPrevented) {
      event.preventDefault();
      onBack();
    }
  };
  const described = [summary, list.truncated ? `${summary}-more` : '', list.pasted ? extras : '']
    .filter(Boolean)
    .join(' ');

  return (
    <article
      class="list-card"
      ref={card}
      tabIndex={-1}
      aria-labelledby={heading}
      aria-describedby={described}
      onKeyDown={onKeyDown}
    >
      <h2 id={heading}>
        <bdi>{list.title}</bdi>
      </h2>
      <p class="list-summary" id={summary}>
        <Heard as={heardSummary}>{[`${count} فيديو`, shownTotal].filter(Boolean).join(' · ')}</Heard>
      </p>
      {list.truncated && (
        <p class="warning" id={`${summary}-more`}>
          القائمة أطول من 5000 فيديو، وتظهر أول 5000 منها فقط.
        </p>
      )}
      {list.pasted && <PastedExtras pasted={list.pasted} onOpenList={onOpenList} id={extras} />}

      <RadioChoices
        legend="الجودة لكل الفيديوهات"
        options={QUALITY_OPTIONS}
        chosen={choice}
        onChoose={(value) => setChoice(value as ChoiceKey)}
      />
      <p class="list-folder">
        {'مجلد الحفظ: '}
        <FolderPath path={download.folder} />
      </p>
      <ToggleSetting
        title="مجلد باسم القائمة"
        note="داخل مجلد الحفظ في الإعدادات"
        checked={ownFolder}
        onChange={setOwnFolder}
      />
      <ToggleSetting
        title="ترقيم الملفات بترتيب القائمة"
        note="01 - عنوان الفيديو"
        checked={numbered}
        onChange={setNumbered}
      />

      <div class="list-select">
        <button type="button" class="text-button" onClick={() => setChosen(availableIds(list))}>
          تحديد الكل
        </button>
        <button type="button" class="text-button" onClick={() => setChosen(new Set())}>
          إلغاء التحديد
        </button>
      </div>
      <ListEntries entries={list.entries} chosen={chosen} onToggle={toggle} labelledBy={heading} />

      {/* A new button for each count: Orca keeps the name it first read for an element whose words change. */}
      <button
        key={chosen.size}
        type="button"
        class="primary-button"
        disabled={chosen.size === 0 || download.sending}
        onClick={() => void download.send(chosen, { choice, numbered, signInBrowser, embedMetadata })}
      >
        {`تنزيل ${videoCount(chosen.size)} `}
        <span aria-hidden="true">↓</span>
      </button>
      {download.result !== null && <ListResult key={download.sent} text={download.result} />}
      <button type="button" class="secondary-button" onClick={onBack}>
        العودة إلى الرابط
      </button>
    </article>
  );
}
