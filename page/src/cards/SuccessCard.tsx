import type { JSX } from 'preact';
import { invokeQuietly } from '../bridge';
import { fileName } from '../format';

interface SuccessCardProps {
  filePath: string;
  onAnother: () => void;
}

export function SuccessCard({ filePath, onAnother }: SuccessCardProps): JSX.Element {
  return (
    <section class="success-card" aria-live="polite">
      <div class="success-icon" aria-hidden="true">
        ✓
      </div>
      <h2>تم تجهيز الفيديو بنجاح</h2>
      <p class="file-name" dir="ltr" title={filePath}>
        {fileName(filePath)}
      </p>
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
