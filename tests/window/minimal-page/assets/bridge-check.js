// A stand-in page for the window shell while the real one is not built: it shows what the
// bridge answers, so the shell can be tried by hand.
const bridge = window.tovraBridge;
const root = document.getElementById('root');

const element = (tag, props = {}, ...children) => {
  const node = Object.assign(document.createElement(tag), props);
  node.append(...children);
  return node;
};

const log = element('pre', { id: 'log' });
const show = (label, value) => {
  log.textContent = `${label}\n${JSON.stringify(value, null, 2)}\n\n${log.textContent}`.slice(0, 20000);
};

const call = (command, args) =>
  bridge.invoke(command, args).then(
    (result) => show(`✓ ${command}`, result),
    (error) => show(`✗ ${command}`, error),
  );

const link = element('input', { type: 'url', placeholder: 'https://www.youtube.com/watch?v=…' });
let folder = '';

root.append(
  element(
    'main',
    {},
    element('img', { src: '/tovra-logo.png', alt: '' }),
    element('h1', {}, 'TOVRA | توفرا'),
    link,
    element('button', { onclick: () => call('get_video_info', { url: link.value.trim() }) }, 'get_video_info'),
    element('button', { onclick: () => call('get_app_status', {}) }, 'get_app_status'),
    element('button', {
      onclick: () =>
        bridge.invoke('choose_download_dir', { current: folder }).then(
          (picked) => {
            if (typeof picked === 'string') folder = picked;
            show('✓ choose_download_dir', picked);
          },
          (error) => show('✗ choose_download_dir', error),
        ),
    }, 'choose_download_dir'),
    element('button', { onclick: () => call('cancel_download', {}) }, 'cancel_download'),
    log,
  ),
);

bridge.listen('download-progress', (payload) => show('download-progress', payload));
call('get_app_status', {});
