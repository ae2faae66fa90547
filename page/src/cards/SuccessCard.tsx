import type { JSX } from 'preact';
import { useId } from 'preact/hooks';
import { invokeQuietly } from '../bridge';
import { Disclosure } from '../components/Disclosure';
import { AUDIO_SUCCESS_HEADING, fileName, SUCCESS_HEADING } from '../format';
import { useFocusOnShow } from '../hooks/useFocusOnShow';
import { isAudioFile } from '../quality';

interface SuccessCardProps {
  filePath: string;
  /** What the file lacks of what was asked ("تعذر تنزيل الترجمة العربية"), one line each. */
  missing?: readonly string[];
  onAnother: () => void;
}

export function SuccessCard({ filePath, missing = [], onAnother }: SuccessCardProps): JSX.Element {
  const card = useFocusOnShow<HTMLElement>();
  const title = useId();
  const file = useId();
  const lacks = useId();
  return (
    <article
      class="success-card"
      ref={card}
      tabIndex={-1}
      aria-labelledby={title}
      aria-describedby={missing.length > 0 ? `${file} ${lacks}` : file}
      aria-live="polite"
    >
      <div class="success-icon" aria-hidden="true">
        ✓
      </div>
      <h2 id={title}>{isAudioFile(filePath) ? AUDIO_SUCCESS_HEADING : SUCCESS_HEADING}</h2>
      <p class="file-name" id={file} dir="ltr" title={filePath}>
        {fileName(filePath)}
      </p>
      {missing.length > 0 && (
        <div class="missing-extras" id={lacks}>
          {missing.map((line) => (
            <p key={line} class="warning">
              {line}
            </p>
          ))}
        </div>
      )}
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
