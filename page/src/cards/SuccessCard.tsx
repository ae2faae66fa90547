import type { JSX } from 'preact';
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
  const heading = useFocusOnShow<HTMLHeadingElement>();
  return (
    <section class="success-card" aria-live="polite">
      <div class="success-icon" aria-hidden="true">
        ✓
      </div>
      <h2 ref={heading} tabIndex={-1}>
        {isAudioFile(filePath) ? AUDIO_SUCCESS_HEADING : SUCCESS_HEADING}
      </h2>
      <p class="file-name" dir="ltr" title={filePath}>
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
    </section>
  );
}
