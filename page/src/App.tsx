import type { JSX } from 'preact';
import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import { DEVELOPER_CREDIT } from './brand';
import { Notice } from './components/Notice';
import { TopBar } from './components/TopBar';
import { useAppSettings } from './hooks/useAppSettings';
import { useDownloadFlow } from './hooks/useDownloadFlow';
import { type EngineSupply, useEngineSupply } from './hooks/useEngineSupply';
import { useQueue } from './hooks/useQueue';
import { useLaterModule } from './laterModule';
import { otherViews } from './otherViews';
import { readConsent, writeConsent } from './settings';
import type { View } from './types';
import { MainView } from './views/MainView';

/** Where the settings open the focus when an error card's way out leads there. */
type SettingsLanding = 'engineUpdate' | 'signIn' | null;

export function App(): JSX.Element {
  const [consentAccepted, setConsentAccepted] = useState(readConsent);
  const [view, setView] = useState<View>('main');
  // Where the focus goes when the open view closes: the top bar button that opened it, if any.
  const [opener, setOpener] = useState<'settings' | 'about' | null>(null);
  // The settings opened from the outdated-engine card land on the update button, and from a
  // sign-in way out on the browser choice.
  const [landing, setLanding] = useState<SettingsLanding>(null);
  const viewButtons = { settings: useRef<HTMLButtonElement>(null), about: useRef<HTMLButtonElement>(null) };
  // The settings first: their start-up status call goes out before the progress subscription.
  const settings = useAppSettings();
  // The flow waits for the engine's preparation, and the preparation for the flow's download.
  const supplyNow = useRef<EngineSupply | null>(null);
  const flow = useDownloadFlow({
    quality: settings.quality,
    outputDir: settings.dirText,
    autoOpen: settings.autoOpen,
    whenEngineReady: () => supplyNow.current?.whenReady() ?? Promise.resolve(),
    signInBrowser: settings.signInBrowser,
    embedMetadata: settings.embedMetadata,
    subtitleDefault: settings.subtitleDefault,
  });
  const supply = useEngineSupply({
    enabled: consentAccepted && settings.autoUpdate,
    downloading: flow.phase === 'downloading',
    onVersion: settings.engineChanged,
  });
  supplyNow.current = supply;
  // Outside the main view, so that what the queue said and its list stay while another view is open.
  const queue = useQueue();

  const acceptConsent = (): void => {
    writeConsent();
    setConsentAccepted(true);
  };

  const openView = (target: View, from: 'settings' | 'about' | null, to: SettingsLanding = null): void => {
    setOpener(from);
    setLanding(to);
    setView(target);
  };

  const toggleView = (target: View): void => {
    if (flow.busy) return;
    if (view === target) setView('main');
    else openView(target, target === 'settings' || target === 'about' ? target : null);
  };
  const backToMain = (): void => setView('main');

  // The first screen is drawn as it is, with no focus moved: that costs its first paint nothing.
  const started = useRef(false);
  useEffect(() => {
    started.current = true;
  }, []);

  // The notice leaves the user at the link field.
  const firstConsent = useRef(consentAccepted);
  useEffect(() => {
    if (consentAccepted && !firstConsent.current) document.getElementById('video-url')?.focus();
  }, [consentAccepted]);

  // Back in the main view, the focus returns to the top bar button that opened the view, rather
  // than to the card that has just been drawn again: after the cards' own focus, in the task that
  // draws them, and the link field, which would take it after the paint, is told not to. Left to
  // the order of the effects after the paint, an Escape pressed before the view's own first paint
  // left the focus on the field.
  const returningToOpener = view === 'main' && opener !== null;
  const firstView = useRef(true);
  useLayoutEffect(() => {
    if (firstView.current) {
      firstView.current = false;
      return;
    }
    if (view === 'main' && opener) {
      viewButtons[opener].current?.focus();
      setOpener(null);
    }
  }, [view]);

  // Escape closes settings and about. The main view has nothing to close: it never cancels a download.
  // Listened for from the task that draws the view, the one in which the view takes the focus: a
  // listener added after the paint missed an Escape pressed as soon as the focus was there, which
  // on a busy machine is a frame or more before.
  useLayoutEffect(() => {
    if (view === 'main' || !consentAccepted) return undefined;
    const onKey = (event: KeyboardEvent): void => {
      if (event.key === 'Escape' && !event.defaultPrevented) backToMain();
    };
    document.addEventListener('keydown', onKey);
    return () => document.removeEventListener('keydown', onKey);
  }, [view, consentAccepted]);

  const covered = !consentAccepted;
  // Asked for from the first paint on; a view opened in the moment before it is in is drawn when it arrives.
  const views = useLaterModule(otherViews, true);

  return (
    <div class="desktop-canvas" dir="rtl">
      <section class="app-shell" aria-label="تطبيق توفرا">
        <TopBar view={view} locked={flow.busy} covered={covered} onToggle={toggleView} buttons={viewButtons} />

        <div class="view-slot" inert={covered}>
          {view === 'settings' ? (
            views && (
            <views.SettingsView
              settings={{
                ...settings,
                runEngineUpdate: () => {
                  supply.clearProgress();
                  return settings.runEngineUpdate();
                },
              }}
              updateProgress={supply.progress}
              focusEngineUpdate={landing === 'engineUpdate'}
              focusSignIn={landing === 'signIn'}
              onChooseFolder={() => settings.chooseFolder(flow.showError)}
              onBack={backToMain}
            />
            )
          ) : view === 'about' ? (
            views && <views.AboutView appVersion={settings.appVersion} onBack={backToMain} />
          ) : (
            <MainView
              flow={flow}
              queue={queue}
              started={started.current && !returningToOpener}
              quality={settings.quality}
              onChooseQuality={settings.setQuality}
              engineAgeDays={settings.engineAgeDays}
              supply={supply}
              onOpenSettings={() => openView('settings', null, 'engineUpdate')}
              onChooseFolder={() => settings.chooseFolder(flow.showError)}
              signInBrowser={settings.signInBrowser}
              onOpenSignIn={() => openView('settings', null, 'signIn')}
            />
          )}
        </div>

        <footer class="app-footer" inert={covered}>
          {DEVELOPER_CREDIT}
        </footer>

        {covered && <Notice onAccept={acceptConsent} />}
      </section>
    </div>
  );
}
