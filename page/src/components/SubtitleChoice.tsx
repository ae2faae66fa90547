import type { JSX } from 'preact';
import { useId } from 'preact/hooks';
import { NO_SUBTITLE_LABEL, subtitleLabel, trackKey } from '../subtitles';
import type { SubtitleTrack } from '../types';

interface SubtitleChoiceProps {
  tracks: readonly SubtitleTrack[];
  chosen: SubtitleTrack | null;
  onChoose: (key: string) => void;
}

/**
 * The video's subtitle tracks as one native list, which a screen reader names by its label and
 * says the chosen track of, as it changes: its own tracks first, then YouTube's automatic ones.
 */
export function SubtitleChoice({ tracks, chosen, onChoose }: SubtitleChoiceProps): JSX.Element {
  const id = useId();
  return (
    <div class="setting-block subtitle-choice">
      <label class="setting-label" for={id}>
        الترجمة داخل الملف
      </label>
      <select id={id} value={chosen ? trackKey(chosen) : ''} onChange={(event) => onChoose(event.currentTarget.value)}>
        <option value="">{NO_SUBTITLE_LABEL}</option>
        {tracks.map((track) => (
          <option key={trackKey(track)} value={trackKey(track)}>
            {subtitleLabel(track)}
          </option>
        ))}
      </select>
    </div>
  );
}
