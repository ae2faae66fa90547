import { useEffect, useRef, useState } from 'preact/hooks';
import { invoke, listen } from '../bridge';
import { CLIPBOARD_EMPTY, CLIPBOARD_ERROR, normalizeError } from '../errors';
import {
  isPlaylistLink,
  isSeveralLinks,
  listFromPaste,
  listFromPlaylist,
  type PastedLinks,
  type PlaylistInfo,
  type ShownList,
} from '../lists';
import { loadListView } from '../listView';
import { useListAhead } from './useListAhead';
import { nextFigure } from '../progressFigure';
import { type Choice, choiceBytes, chosenChoice, offeredChoices } from '../quality';
import { defaultSubtitle, missingExtrasTexts, offeredSubtitles, type SubtitleDefault, trackKey } from '../subtitles';
import type {
  DownloadProgress,
  DownloadRequest,
  DownloadResult,
  ErrorRecord,
  Phase,
  SubtitleTrack,
  VideoInfo,
} from '../types';

const IDLE_PROGRESS: DownloadProgress = { stage: 'fetching', percent: 0 };

/** What a download is made from: the stored settings as they are at the moment. */
export interface DownloadSettings {
  /** The remembered choice as stored: a quality's digits, "audio", or whatever the store held. */
  quality: unknown;
  outputDir: string;
  autoOpen: boolean;
  /** Resolves once no engine preparation runs: a link read or a download waits for it. */
  whenEngineReady?: () => Promise<void>;
  signInBrowser: string | null;
  /** The video's details and cover go inside the file. */
  embedMetadata: boolean;
  /** Which subtitle track a preview starts from. */
  subtitleDefault: SubtitleDefault;
}

/** Failures of the engine's own run, which an old engine often explains. */
const ENGINE_FAILURES = new Set([
  'metadata_failed',
  'restricted',
  'verification_required',
  'network',
  'unavailable',
  'download_failed',
  'engine_outdated',
  'merge_failed',
]);

export interface DownloadFlow {
  phase: Phase;
  url: string;
  video: VideoInfo | null;
  progress: DownloadProgress;
  /** The download's overall percentage over all its stages; it only rises within one download. */
  figure: number;
  error: ErrorRecord | null;
  filePath: string;
  /** The preview's subtitle track, null for none; the sound alone takes none whatever it is. */
  subtitle: SubtitleTrack | null;
  /** Picks the preview's track by its key (subtitles.ts); any other key means none. */
  chooseSubtitle(key: string): void;
  /** What the finished file lacks of what was asked, in the success card's words. */
  missingExtras: string[];
  /** What the running or last download fetches: the remembered choice, or this video's fallback. */
  choice: Choice | null;
  /** The error came from the engine's own run of a query or a download. */
  engineFailed: boolean;
  /** The last download was cancelled: the link form says so until the next step. */
  cancelled: boolean;
  /** A lookup or a download is running; the other views stay closed meanwhile. */
  busy: boolean;
  /** The download has started but the backend has sent no figures yet. */
  isPreparing: boolean;
  setUrl(next: string): void;
  pasteLink(): Promise<void>;
  submitLink(event: Event): Promise<void>;
  /** Starts the preview's download; `outputDir` in place of the settings' folder, just chosen. */
  startDownload(outputDir?: string): Promise<void>;
  requestCancel(): void;
  resetFlow(clearLink: boolean): void;
  showError(reason: unknown): void;
  /** The list view's list: a playlist's listing or a paste's videos. */
  list: ShownList | null;
  /** Which list shown this is, counting from the first: a new one is a new card. */
  listShown: number;
  /** The lookup running is a list's. */
  listing: boolean;
  /** How many videos the previewed video's list holds, once known. */
  wholeListCount: number | null;
  /** Lists a playlist (its link, or a video link carrying it) for the list view. */
  openList(link: string): Promise<void>;
  /** From the list view: to the paste it was opened from, else to the link field. */
  closeList(): void;
  /** What a list's downloads are made from. */
  settings: DownloadSettings;
}

/** The main flow from a link to a finished file, following the backend's progress events. */
export function useDownloadFlow(settings: DownloadSettings): DownloadFlow {
  const [phase, setPhaseState] = useState<Phase>('idle');
  const [url, setUrl] = useState('');
  const [video, setVideo] = useState<VideoInfo | null>(null);
  const [progress, setProgress] = useState<DownloadProgress>(IDLE_PROGRESS);
  const [figure, setFigure] = useState(0);
  const [error, setError] = useState<ErrorRecord | null>(null);
  const [filePath, setFilePath] = useState('');
  const [subtitle, setSubtitle] = useState<SubtitleTrack | null>(null);
  const [missingExtras, setMissingExtras] = useState<string[]>([]);
  const [choice, setChoice] = useState<Choice | null>(null);
  // The progress listener outlives every download; it reads the running one's kind from here.
  const audioOnlyNow = useRef(false);
  const [engineFailed, setEngineFailed] = useState(false);
  const [cancelled, setCancelled] = useState(false);
  const [list, setList] = useState<ShownList | null>(null);
  const [listing, setListing] = useState(false);
  // Counts the lists shown, so that each one is a card of its own, drawn afresh and focused.
  const [listShown, setListShown] = useState(0);
  // A playlist opened from a paste goes back to that paste.
  const pasteBehind = useRef<ShownList | null>(null);
  const ahead = useListAhead(video, settings.signInBrowser);
  const whenEngineReady = useRef(settings.whenEngineReady);
  whenEngineReady.current = settings.whenEngineReady;
  const engineReady = (): Promise<void> => (whenEngineReady.current ? whenEngineReady.current() : Promise.resolve());

  // State updates only show after the next redraw; this mirror lets a second click
  // that lands before it see the first one and stay a no-op.
  const phaseNow = useRef<Phase>('idle');
  const setPhase = (next: Phase): void => {
    phaseNow.current = next;
    setPhaseState(next);
  };
  // A download outlives the view it started from: after a failed cancel the settings open
  // again, and the folder opens by itself only if auto-open is still on when it finishes.
  const autoOpenNow = useRef(settings.autoOpen);
  autoOpenNow.current = settings.autoOpen;

  useEffect(() => {
    const subscription = listen<DownloadProgress>('download-progress', (payload) => {
      if (typeof payload === 'object' && payload !== null) {
        setProgress(payload);
        setFigure((shown) => nextFigure(shown, payload, audioOnlyNow.current));
      }
    });
    subscription.catch(() => undefined);
    return () => {
      subscription.then(
        (unlisten) => unlisten(),
        () => undefined,
      );
    };
  }, []);

  const resetFlow = (clearLink: boolean): void => {
    setPhase('idle');
    setVideo(null);
    setError(null);
    setFilePath('');
    setMissingExtras([]);
    setProgress(IDLE_PROGRESS);
    setFigure(0);
    setCancelled(false);
    setList(null);
    setListing(false);
    pasteBehind.current = null;
    if (clearLink) setUrl('');
  };

  const showError = (reason: unknown): void => {
    setError(normalizeError(reason));
    setEngineFailed(false);
    setPhase('error');
  };

  const showEngineError = (record: ErrorRecord): void => {
    setError(record);
    setEngineFailed(ENGINE_FAILURES.has(record.code));
    setPhase('error');
  };

  const pasteLink = async (): Promise<void> => {
    try {
      // Line breaks as spaces, as the field's own paste keeps them: several links stay several.
      const text = (await navigator.clipboard.readText()).replace(/[\r\n]+/g, ' ').trim();
      if (text === '') {
        setError(CLIPBOARD_EMPTY);
        return;
      }
      setUrl(text);
      setError(null);
    } catch {
      setError(CLIPBOARD_ERROR);
    }
  };

  const showList = (shown: ShownList): void => {
    setList(shown);
    setListShown((n) => n + 1);
    setListing(false);
    setPhase('list');
  };

  const fetchList = async (link: string): Promise<void> => {
    setError(null);
    setListing(true);
    setPhase('fetching');
    try {
      const view = loadListView();
      const early = ahead.listingOf(link);
      if (!early) await engineReady();
      const info =
        early ?? (await invoke<PlaylistInfo>('get_playlist_info', { url: link, signInBrowser: settings.signInBrowser }));
      await view;
      showList(listFromPlaylist(info));
    } catch (reason) {
      setListing(false);
      showEngineError(normalizeError(reason));
    }
  };

  const openList = async (link: string): Promise<void> => {
    if (phaseNow.current === 'fetching') return;
    pasteBehind.current = list?.pasted ? list : null;
    await fetchList(link);
  };

  const closeList = (): void => {
    const paste = pasteBehind.current;
    pasteBehind.current = null;
    if (paste) {
      setList(paste);
      setListShown((n) => n + 1);
    } else resetFlow(false);
  };

  const submitLink = async (event: Event): Promise<void> => {
    event.preventDefault();
    const link = url.trim();
    if (link === '' || phaseNow.current === 'fetching') return;
    setError(null);
    setCancelled(false);
    setVideo(null);
    if (isPlaylistLink(link) && !isSeveralLinks(link)) {
      await fetchList(link);
      return;
    }
    setPhase('fetching');
    if (isSeveralLinks(link)) {
      try {
        const [paste] = await Promise.all([invoke<PastedLinks>('parse_links', { text: link }), loadListView()]);
        // Words with no link among them are one wrong link, answered as the field always has.
        if (paste.videos.length + paste.lists.length > 0) {
          showList(listFromPaste(paste));
          return;
        }
      } catch (reason) {
        showError(reason);
        return;
      }
    }
    try {
      await engineReady();
      const info = await invoke<VideoInfo>('get_video_info', { url: link, signInBrowser: settings.signInBrowser });
      setVideo(info);
      setSubtitle(defaultSubtitle(settings.subtitleDefault, info));
      setPhase('preview');
    } catch (reason) {
      showEngineError(normalizeError(reason));
    }
  };

  const startDownload = async (outputDir?: string): Promise<void> => {
    if (!video || phaseNow.current === 'downloading') return;
    const chosen = chosenChoice(settings.quality, offeredChoices(video));
    audioOnlyNow.current = chosen.audioOnly;
    setChoice(chosen);
    setError(null);
    setProgress({ stage: 'fetching', percent: 0, message: 'بدء العملية' });
    setFigure(0);
    setPhase('downloading');
    const request: DownloadRequest = {
      url: video.webpageUrl,
      title: video.title,
      videoId: video.id,
      // The sound alone has no quality to send.
      ...(chosen.quality === null ? {} : { quality: chosen.quality }),
      audioOnly: chosen.audioOnly,
      formatIds: chosen.formatIds,
      outputDir: outputDir ?? settings.outputDir,
      estimatedBytes: choiceBytes(chosen),
      signInBrowser: settings.signInBrowser,
      embedMetadata: settings.embedMetadata,
      subtitles: subtitle && !chosen.audioOnly ? [{ lang: subtitle.lang, automatic: subtitle.automatic }] : [],
    };
    try {
      await engineReady();
      const result = await invoke<DownloadResult>('download_video', { request });
      setFilePath(result.filePath);
      setMissingExtras(missingExtrasTexts(result.missingSubtitles, result.missingCover));
      setProgress({ stage: 'completed', percent: 100 });
      setFigure(100);
      setPhase('success');
      if (autoOpenNow.current) await invoke('open_folder', { path: result.filePath });
    } catch (reason) {
      const record = normalizeError(reason);
      if (record.code === 'cancelled') {
        resetFlow(false);
        setCancelled(true);
      } else {
        showEngineError(record);
      }
    }
  };

  const requestCancel = (): void => {
    invoke('cancel_download').catch(showError);
  };

  return {
    phase,
    url,
    video,
    progress,
    figure,
    error,
    filePath,
    subtitle,
    chooseSubtitle: (key: string): void => {
      setSubtitle((video && offeredSubtitles(video).find((track) => trackKey(track) === key)) ?? null);
    },
    missingExtras,
    choice,
    engineFailed,
    cancelled,
    busy: phase === 'fetching' || phase === 'downloading',
    isPreparing: phase === 'downloading' && progress.stage === 'fetching',
    setUrl: (next: string): void => {
      setUrl(next);
      setCancelled(false);
    },
    pasteLink,
    submitLink,
    startDownload,
    requestCancel,
    resetFlow,
    showError,
    list,
    listShown,
    listing,
    wholeListCount: ahead.count,
    openList,
    closeList,
    settings,
  };
}
