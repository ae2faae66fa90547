import type { JSX } from 'preact';
import { useId, useLayoutEffect, useRef } from 'preact/hooks';
import { APP_NAME, DEVELOPER_CREDIT, LOGO_SRC, PROFILE_HANDLE, PROFILE_LABEL } from '../brand';
import { invokeQuietly } from '../bridge';
import { ErrorCard } from '../cards/ErrorCard';
import { LinkFormCard } from '../cards/LinkFormCard';
import { PreparingCard } from '../cards/PreparingCard';
import { PreviewCard } from '../cards/PreviewCard';
import { ProgressCard } from '../cards/ProgressCard';
import { SuccessCard } from '../cards/SuccessCard';
import { EnginePreparationLine } from '../components/EnginePreparationLine';
import { headline } from '../format';
import type { DownloadFlow } from '../hooks/useDownloadFlow';
import type { EngineSupply } from '../hooks/useEngineSupply';
import { playlistLink } from '../hooks/useListAhead';
import type { QueueControls } from '../hooks/useQueue';
import { QueueCard } from '../cards/QueueCard';
import { loadedListView } from '../listView';
import { type ChoiceKey, isAudioFile } from '../quality';

interface PhaseCardProps {
  flow: DownloadFlow;
  /** False while the page draws its first screen: nothing has changed yet, so nothing takes the focus. */
  started: boolean;
  /** The remembered choice as stored. */
  quality: unknown;
  onChooseQuality: (key: ChoiceKey) => void;
  engineAgeDays: number | null;
  onOpenSettings: () => void;
  /** Opens the folder picker: the chosen folder, or null. */
  onChooseFolder: () => Promise<string | null>;
  signInBrowser: string | null;
  onOpenSignIn: () => void;
}

interface MainViewProps extends PhaseCardProps {
  supply: EngineSupply;
  queue: QueueControls;
}

/** The one card the flow's phase calls for. Each card takes the focus when it appears. */
function PhaseCard({
  flow,
  started,
  quality,
  onChooseQuality,
  engineAgeDays,
  onOpenSettings,
  onChooseFolder,
  signInBrowser,
  onOpenSignIn,
}: PhaseCardProps): JSX.Element | null {
  switch (flow.phase) {
    case 'idle':
    case 'fetching':
      return (
        <LinkFormCard
          url={flow.url}
          fetching={flow.phase === 'fetching'}
          error={flow.error}
          cancelled={flow.cancelled}
          focusField={started}
          onUrl={flow.setUrl}
          onPaste={flow.pasteLink}
          onSubmit={flow.submitLink}
        />
      );
    case 'preview':
      return (
        flow.video && (
          <PreviewCard
            video={flow.video}
            remembered={quality}
            onChoose={onChooseQuality}
            subtitle={flow.subtitle}
            onChooseSubtitle={flow.chooseSubtitle}
            onDownload={() => void flow.startDownload()}
            onChangeLink={() => flow.resetFlow(false)}
            wholeListCount={flow.wholeListCount}
            onWholeList={(id) => void flow.openList(playlistLink(id))}
          />
        )
      );
    case 'list': {
      // The flow shows a list only once the list view's code is in.
      const ListCard = loadedListView()?.ListCard ?? null;
      return (
        flow.list &&
        ListCard && (
          <ListCard
            key={flow.listShown}
            list={flow.list}
            folder={flow.settings.outputDir}
            remembered={quality}
            signInBrowser={signInBrowser}
            embedMetadata={flow.settings.embedMetadata}
            onOpenList={(link) => void flow.openList(link)}
            onBack={flow.closeList}
          />
        )
      );
    }
    case 'downloading':
      return flow.isPreparing ? (
        <PreparingCard quality={flow.choice?.quality ?? null} onCancel={flow.requestCancel} />
      ) : (
        // A new stage is a new card, so that it takes the focus and is heard as it begins.
        <ProgressCard
          key={flow.progress.stage}
          progress={flow.progress}
          figure={flow.figure}
          audioOnly={flow.choice?.audioOnly ?? false}
          onCancel={flow.requestCancel}
        />
      );
    case 'success':
      return (
        <SuccessCard filePath={flow.filePath} missing={flow.missingExtras} onAnother={() => flow.resetFlow(true)} />
      );
    case 'error':
      return (
        flow.error && (
          <ErrorCard
            error={flow.error}
            engineAgeDays={flow.engineFailed ? engineAgeDays : null}
            onRetry={() => flow.resetFlow(false)}
            onChangeFolder={() =>
              onChooseFolder().then((folder) => {
                if (folder === null) return false;
                // Tried again at once in the new folder, where the video is known; a lookup's
                // failure goes back to the link.
                if (flow.video) void flow.startDownload(folder);
                else flow.resetFlow(false);
                return true;
              })
            }
            onOpenFolder={(file) => invokeQuietly('open_folder', { path: file })}
            onOpenSettings={onOpenSettings}
            signInBrowser={signInBrowser}
            onOpenSignIn={onOpenSignIn}
          />
        )
      );
  }
}

export function MainView({ supply, queue, ...phaseCard }: MainViewProps): JSX.Element {
  const { flow } = phaseCard;
  const singleLine = flow.phase === 'idle' || flow.phase === 'preview' || flow.phase === 'list' || flow.phase === 'error';
  // While the card's own heading names the state, the headline would only say it twice.
  const repeatedByCard = flow.phase === 'downloading' || flow.phase === 'success';
  const fetching = flow.phase === 'fetching';
  // A new element for the lookup: only the focus arriving on a new element is spoken.
  const Headline = fetching ? 'article' : 'div';
  // Typed as the div it is most of the time; an article is only ever focused through it.
  const headlineRef = useRef<HTMLDivElement>(null);
  const headlineId = useId();
  useLayoutEffect(() => {
    if (fetching) headlineRef.current?.focus();
  }, [fetching]);
  return (
    <div class="main-view">
      <div class="logo-wrap">
        <img class="app-logo" src={LOGO_SRC} alt={`${APP_NAME} — ${DEVELOPER_CREDIT}`} />
        {/* Named first by where it goes, in Arabic, rather than by an address; the visible handle
            ends the name, as speech control users say it. */}
        <button
          type="button"
          class="x-profile"
          dir="ltr"
          aria-label={`${PROFILE_LABEL} ${PROFILE_HANDLE}`}
          onClick={() => invokeQuietly('open_x_profile')}
        >
          <span class="x-mark" aria-hidden="true">
            𝕏
          </span>
          <span>{PROFILE_HANDLE}</span>
        </button>
      </div>

      {/* A lookup locks the form the focus was in; the headline then takes it and says what is going on. */}
      <Headline
        class="headline"
        ref={headlineRef}
        tabIndex={fetching ? -1 : undefined}
        aria-labelledby={fetching ? headlineId : undefined}
      >
        {/* Decoration: the screen reader's Arabic voice would only spell the English words out. */}
        <p class="kicker" dir="ltr" lang="en" aria-hidden="true">
          Paste. Convert. Download.
        </p>
        <h1
          id={headlineId}
          class={singleLine ? 'single-line-headline' : undefined}
          aria-hidden={repeatedByCard ? 'true' : undefined}
        >
          {flow.listing ? 'جلب بيانات القائمة' : headline(
            flow.phase,
            flow.progress.stage,
            flow.phase === 'success' ? isAudioFile(flow.filePath) : (flow.choice?.audioOnly ?? false),
          )}
        </h1>
        {flow.phase === 'idle' && (
          <p class="intro">الصق رابط الفيديو، وسيتم تنزيله وتحويله على جهازك مباشرة دون رفعه إلى أي خادم.</p>
        )}
      </Headline>

      <EnginePreparationLine supply={supply} linkWaiting={flow.phase === 'fetching'} />

      <PhaseCard {...phaseCard} />

      <QueueCard controls={queue} onChooseFolder={phaseCard.onChooseFolder} onOpenSettings={phaseCard.onOpenSettings} />

      <p class="local-note">
        <span class="local-check" aria-hidden="true">
          ✓
        </span>
        {' يعمل محليًا على جهازك. لا تُرفع فيديوهاتك إلى خوادمنا.'}
      </p>
    </div>
  );
}
