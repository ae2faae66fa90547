import type { JSX } from 'preact';
import { useId } from 'preact/hooks';
import { Heard } from '../components/Heard';
import { QualityChoices } from '../components/QualityChoices';
import { SubtitleChoice } from '../components/SubtitleChoice';
import { formatDuration, formatSize, isLongVideo } from '../format';
import { useFocusOnShow } from '../hooks/useFocusOnShow';
import { type ChoiceKey, choiceBytes, chosenChoice, downloadButtonText, offeredChoices } from '../quality';
import { videoCount } from '../listWords';
import { spokenChoice, spokenDuration, spokenSize } from '../spoken';
import { offeredSubtitles } from '../subtitles';
import type { SubtitleTrack, VideoInfo } from '../types';

interface PreviewCardProps {
  video: VideoInfo;
  /** The remembered choice as stored; this video may not offer it. */
  remembered: unknown;
  onChoose: (key: ChoiceKey) => void;
  subtitle: SubtitleTrack | null;
  onChooseSubtitle: (key: string) => void;
  onDownload: () => void;
  onChangeLink: () => void;
  /** How many videos that list holds, once it has been listed. */
  wholeListCount: number | null;
  /** Lists the whole list the video's link carries, by its id. */
  onWholeList: (listId: string) => void;
}

export function PreviewCard({
  video,
  remembered,
  onChoose,
  subtitle,
  onChooseSubtitle,
  onDownload,
  onChangeLink,
  wholeListCount,
  onWholeList,
}: PreviewCardProps): JSX.Element {
  const card = useFocusOnShow<HTMLElement>();
  const title = useId();
  const channel = useId();
  const meta = useId();
  const warning = useId();
  const choices = offeredChoices(video);
  const chosen = chosenChoice(remembered, choices);
  const long = isLongVideo(video.duration);
  const tracks = offeredSubtitles(video);
  const duration = formatDuration(video.duration);
  const size = formatSize(choiceBytes(chosen));
  // Said after the title: the channel, the length, the size and the quality, and the warning.
  const listNote = useId();
  const list = video.list ?? null;
  const described = [channel, meta, long ? warning : '', list ? listNote : ''].filter(Boolean).join(' ');
  return (
    <article class="video-card" ref={card} tabIndex={-1} aria-labelledby={title} aria-describedby={described}>
      {video.thumbnail && <img class="thumbnail" src={video.thumbnail} alt="الصورة المصغرة للفيديو" />}
      <div class="video-details">
        <h2 id={title}>
          <bdi>{video.title}</bdi>
        </h2>
        <p class="channel" id={channel}>
          <bdi>{video.channel ? video.channel : 'قناة غير معروفة'}</bdi>
        </p>
        {/* Paragraphs, not spans: WebKitGTK leaves inline items of a flex row out of the accessibility tree. */}
        <div class="meta-row" id={meta} dir="ltr">
          <p>
            <Heard as={spokenDuration(video.duration) ?? duration}>{duration}</Heard>
          </p>
          <p>
            <Heard as={spokenSize(size)}>{size}</Heard>
          </p>
          <p>
            <Heard as={chosen.audioOnly ? 'M4A' : spokenChoice(chosen.key)}>
              {chosen.audioOnly ? 'M4A' : `${chosen.quality}p`}
            </Heard>
          </p>
        </div>
      </div>
      <QualityChoices choices={choices} chosen={chosen.key} onChoose={onChoose} />
      {/* A sound file holds no subtitles; a video without tracks has nothing to choose. */}
      {!chosen.audioOnly && tracks.length > 0 && (
        <SubtitleChoice tracks={tracks} chosen={subtitle} onChoose={onChooseSubtitle} />
      )}
      {long && (
        <p class="warning" id={warning}>
          هذا الفيديو طويل وقد يحتاج وقتًا ومساحة تخزين أكبر.
        </p>
      )}
      {list && (
        <p class={list.error ? 'warning' : 'field-note'} id={listNote}>
          {list.error ? list.error.message : 'هذا الرابط من قائمة تشغيل: نزّل هذا الفيديو، أو اعرض القائمة كاملة.'}
        </p>
      )}
      {/* A new button for each choice: Orca keeps the name it read first for an element whose
          words change, and reads a new one afresh. */}
      <button key={chosen.key} type="button" class="primary-button" onClick={onDownload}>
        {`${downloadButtonText(chosen)} `}
        <span aria-hidden="true">↓</span>
      </button>
      {list && !list.error && (
        <button type="button" class="secondary-button" onClick={() => onWholeList(list.id)}>
          {wholeListCount === null ? 'القائمة كاملة' : `القائمة كاملة (${videoCount(wholeListCount)})`}
        </button>
      )}
      <button type="button" class="secondary-button" onClick={onChangeLink}>
        تغيير الرابط
      </button>
    </article>
  );
}
