import type { JSX } from 'preact';
import { formatDuration, formatSize, isLongVideo } from '../format';
import { useFocusOnShow } from '../hooks/useFocusOnShow';
import type { VideoInfo } from '../types';

interface PreviewCardProps {
  video: VideoInfo;
  qualityText: string;
  onDownload: () => void;
  onChangeLink: () => void;
}

export function PreviewCard({ video, qualityText, onDownload, onChangeLink }: PreviewCardProps): JSX.Element {
  const heading = useFocusOnShow<HTMLHeadingElement>();
  return (
    <article class="video-card">
      {video.thumbnail && <img class="thumbnail" src={video.thumbnail} alt="الصورة المصغرة للفيديو" />}
      <div class="video-details">
        <h2 ref={heading} tabIndex={-1}>
          <bdi>{video.title}</bdi>
        </h2>
        <p class="channel">
          <bdi>{video.channel ? video.channel : 'قناة غير معروفة'}</bdi>
        </p>
        {/* Paragraphs, not spans: WebKitGTK leaves inline items of a flex row out of the accessibility tree. */}
        <div class="meta-row" dir="ltr">
          <p>{formatDuration(video.duration)}</p>
          <p>{formatSize(video.filesizeApprox)}</p>
          <p>{qualityText}p</p>
        </div>
      </div>
      {isLongVideo(video.duration) && <p class="warning">هذا الفيديو طويل وقد يحتاج وقتًا ومساحة تخزين أكبر.</p>}
      <button type="button" class="primary-button" onClick={onDownload}>
        {'تنزيل MP4 '}
        <span aria-hidden="true">↓</span>
      </button>
      <button type="button" class="secondary-button" onClick={onChangeLink}>
        تغيير الرابط
      </button>
    </article>
  );
}
