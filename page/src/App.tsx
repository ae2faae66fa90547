import type { JSX } from 'preact';
import { useRef, useState } from 'preact/hooks';
import { DEVELOPER_CREDIT } from './brand';
import { Notice } from './components/Notice';
import { TopBar } from './components/TopBar';
import { useAppSettings } from './hooks/useAppSettings';
import { useDownloadFlow } from './hooks/useDownloadFlow';
import { type EngineSupply, useEngineSupply } from './hooks/useEngineSupply';
import { readConsent, writeConsent } from './settings';
import type { View } from './types';
import { AboutView } from './views/AboutView';
import { MainView } from './views/MainView';
import { SettingsView } from './views/SettingsView';

export function App(): JSX.Element {
  const [consentAccepted, setConsentAccepted] = useState(readConsent);
  const [view, setViewState] = useState<View>('main');
  // The settings were opened by an error card's sign-in way out, to the browser choice.
  const [toSignIn, setToSignIn] = useState(false);
  const setView = (next: View | ((current: View) => View)): void => {
    setToSignIn(false);
    setViewState(next);
  };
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
  });
  const supply = useEngineSupply({
    enabled: consentAccepted && settings.autoUpdate,
    downloading: flow.phase === 'downloading',
    onVersion: settings.engineChanged,
  });
  supplyNow.current = supply;
  const openSignIn = (): void => {
    setViewState('settings');
    setToSignIn(true);
  };

  const acceptConsent = (): void => {
    writeConsent();
    setConsentAccepted(true);
  };

  const toggleView = (target: View): void => {
    if (flow.busy) return;
    setView((current) => (current === target ? 'main' : target));
  };
  const backToMain = (): void => setView('main');

  const covered = !consentAccepted;

  return (
    <div class="desktop-canvas" dir="rtl">
      <section class="app-shell" aria-label="تطبيق توفرا">
        <TopBar view={view} locked={flow.busy} covered={covered} onToggle={toggleView} />

        <div class="view-slot" inert={covered}>
          {view === 'settings' ? (
            <SettingsView
              settings={{
                ...settings,
                runEngineUpdate: () => {
                  supply.clearProgress();
                  return settings.runEngineUpdate();
                },
              }}
              updateProgress={supply.progress}
              onChooseFolder={() => settings.chooseFolder(flow.showError)}
              onBack={backToMain}
              focusSignIn={toSignIn}
            />
          ) : view === 'about' ? (
            <AboutView appVersion={settings.appVersion} onBack={backToMain} />
          ) : (
            <MainView
              flow={flow}
              qualityText={settings.qualityText}
              engineAgeDays={settings.engineAgeDays}
              supply={supply}
              onOpenSettings={() => setView('settings')}
              signInBrowser={settings.signInBrowser}
              onOpenSignIn={openSignIn}
            />
          )}
        </div>

        <footer class="app-footer" dir="ltr" inert={covered}>
          {DEVELOPER_CREDIT}
        </footer>

        {covered && <Notice onAccept={acceptConsent} />}
      </section>
    </div>
  );
}
