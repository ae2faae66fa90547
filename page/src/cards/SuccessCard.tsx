import type { JSX } from 'preact';
import { useId } from 'preact/hooks';
import { invokeQuietly } from '../bridge';
import { Disclosure } from '../components/Disclosure';
import { AUDIO_SUCCESS_HEADING, fileName, SUCCESS_HEADING } from '../format';
import { useFocusOnShow } from '../hooks/useFocusOnShow';
import { isAudioFile } from '../quality';

interface SuccessCardProps {
  filePath: string;
  onAnother: () => void;
}

export function SuccessCard({ filePath, onAnother }: SuccessCardProps): JSX.Element {
  const card = useFocusOnShow<HTMLElement>();
  const title = useId();
  const file = useId();
  return (
    <article
      class="success-card"
      ref={card}
      tabIndex={-1}
      aria-labelledby={title}
      aria-describedby={file}
      aria-live="polite"
    >
      <div class="success-icon" aria-hidden="true">
        ✓
      </div>
      <h2 id={title}>{isAudioFile(filePath) ? AUDIO_SUCCESS_HEADING : SUCCESS_HEADING}</h2>
      <p class="file-name" id={file} dir="ltr" title={filePath}>
        {fileName(filePath)}
      </p>
      {/* The whole path for the keyboard and a screen reader too, not only a pointer's tooltip. */}
      <Disclosure class="full-path" title="المسار الكامل">
        <p dir="ltr">{filePath}</p>
      </Disclosure>
      <button type="button" class="primary-button" onClick={() => invokeQuietly('open_file', { path: filePath })}>
        فتح الملف
      </button>
      <button type="button" class="secondary-button" onClick={() => invokeQuietly('open_folder', { path: filePath })}>
        فتح مجلد التنزيلات
      </button>
      <button type="button" class="text-button" onClick={onAnother}>
        تحويل فيديو آخر
      </button>
    </article>
  );
}
