import type { JSX } from 'preact';
import { useId } from 'preact/hooks';
import { DEVELOPER_CREDIT, LOGO_SRC } from '../brand';
import { BackButton } from '../components/BackButton';
import { useFocusOnShow } from '../hooks/useFocusOnShow';

interface AboutViewProps {
  /** The version the backend reported, or the one the page was built with until it answers. */
  appVersion: string;
  onBack: () => void;
}

export function AboutView({ appVersion, onBack }: AboutViewProps): JSX.Element {
  const view = useFocusOnShow<HTMLElement>();
  const title = useId();
  const purpose = useId();
  return (
    <article class="panel-view about-view" ref={view} tabIndex={-1} aria-labelledby={title} aria-describedby={purpose}>
      <img class="about-logo" src={LOGO_SRC} alt="شعار توفرا" />
      <h1 id={title}>
        <span class="latin-part" lang="en">
          TOVRA{' '}
        </span>
        <span class="arabic-part">| توفرا</span>
      </h1>
      <p id={purpose}>تطبيق محلي يساعدك على حفظ الفيديوهات المملوكة لك أو المصرح لك بتنزيلها بصيغة MP4.</p>
      <p>جميع عمليات التنزيل والمعالجة تتم على جهازك، ولا يتم رفع الفيديوهات أو الروابط إلى خوادمنا.</p>
      {/* Decoration: the screen reader's Arabic voice would only spell the English words out. */}
      <p class="slogan" dir="ltr" lang="en" aria-hidden="true">
        <strong>Paste. Convert. Download.</strong>
      </p>
      <div class="about-meta">
        <p class="credit">{DEVELOPER_CREDIT}</p>
        <p dir="ltr" lang="en">{`TOVRA v${appVersion}`}</p>
      </div>
      <BackButton onBack={onBack} />
    </article>
  );
}
