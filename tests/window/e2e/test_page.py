"""Serving the embedded page: fallback to the document, the content policy, local storage across
restarts, and the faces the first screen waits for."""

import base64
import http.server
import os
import struct
import threading
import unittest
import zlib

import harness


def png_image():
    """A 1x1 opaque PNG."""
    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
    header = struct.pack('>IIBBBBB', 1, 1, 8, 6, 0, 0, 0)
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', header) + chunk(b'IDAT', zlib.compress(b'\x00\x10\x20\x30\xff'))
            + chunk(b'IEND', b''))


PNG = png_image()
PNG_DATA_URL = 'data:image/png;base64,' + base64.b64encode(PNG).decode()


def setUpModule():
    harness.start_module()


def tearDownModule():
    harness.stop_module()


class ImageServer:
    """An HTTP server on the loopback interface that counts the images it is asked for."""

    def __init__(self):
        requests = self.requests = []

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                requests.append(self.path)
                self.send_response(200)
                self.send_header('Content-Type', 'image/png')
                self.send_header('Content-Length', str(len(PNG)))
                self.end_headers()
                self.wfile.write(PNG)

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Handler)
        self.url = f'http://127.0.0.1:{self.server.server_address[1]}/thumbnail.png'
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def stop(self):
        self.server.shutdown()
        self.server.server_close()


PROBE = '''
const [foreignImage, dataImage, done] = arguments;
const violations = [];
document.addEventListener('securitypolicyviolation',
    (event) => violations.push([event.effectiveDirective, event.blockedURI]));

window.inlineScriptRan = false;
const script = document.createElement('script');
script.textContent = 'window.inlineScriptRan = true;';
document.body.append(script);

const load = (source) => new Promise((resolve) => {
  const image = new Image();
  image.onload = () => resolve('loaded');
  image.onerror = () => resolve('blocked');
  image.src = source;
});

const bar = document.createElement('div');
bar.setAttribute('style', 'width: 37px; height: 1px');
document.body.append(bar);

Promise.all([load('/tovra-logo.png'), load(dataImage), load(foreignImage),
             fetch('/index.html').then(() => 'fetched', () => 'blocked')])
  .then(([ownImage, inlineImage, foreign, fetched]) => setTimeout(() => done({
    inlineScriptRan: window.inlineScriptRan, ownImage, inlineImage, foreign, fetched,
    inlineStyleWidth: bar.offsetWidth, violations}), 0));
'''


class PageServingTest(harness.WindowTestCase):

    def test_unknown_path_is_answered_with_the_page_document(self):
        try:
            self.session.navigate('tovra://app/no/such/page')
            self.assertEqual(
                self.session.run('return [location.pathname, document.title, document.documentElement.lang,'
                                 '        document.dir, !!document.getElementById("root"),'
                                 '        typeof window.tovraBridge]'),
                ['/no/such/page', 'TOVRA | توفرا', 'ar', 'rtl', True, 'object'])
        finally:
            self.session.navigate('tovra://app/')

    def test_policy_allows_the_page_its_own_files_and_blocks_everything_else(self):
        server = ImageServer()
        try:
            result = self.session.run_async(PROBE, server.url, PNG_DATA_URL)
        finally:
            server.stop()
        self.assertFalse(result['inlineScriptRan'])
        self.assertEqual(result['ownImage'], 'loaded')
        self.assertEqual(result['inlineImage'], 'loaded')
        self.assertEqual(result['foreign'], 'blocked')
        self.assertEqual(server.requests, [])
        self.assertEqual(result['fetched'], 'blocked')
        self.assertEqual(result['inlineStyleWidth'], 37)
        directives = {directive for directive, _ in result['violations']}
        self.assertIn('img-src', directives)
        self.assertTrue(directives & {'script-src', 'script-src-elem'}, result['violations'])

    def test_policy_holds_on_the_fallback_document_too(self):
        try:
            self.session.navigate('tovra://app/deep/link')
            self.assertFalse(self.session.run(
                'window.inlineScriptRan = false;'
                'const script = document.createElement("script");'
                'script.textContent = "window.inlineScriptRan = true;";'
                'document.body.append(script);'
                'return window.inlineScriptRan;'))
        finally:
            self.session.navigate('tovra://app/')


# Once the first screen is complete: the faces it has loaded and the font files the document
# preloads, each as [family, subset, weight]. A face's subset is told by the start of its range.
FIRST_SCREEN_FACES = r'''
const done = arguments[arguments.length - 1];
const subsetOf = (range) => range.startsWith('u+600-') ? 'arabic' : range.startsWith('u+0-ff,') ? 'latin' : range;
const read = () => {
  if (!performance.getEntriesByName('tovra:first-complete-render', 'mark').length) return setTimeout(read, 20);
  const loaded = [...document.fonts].filter((face) => face.status !== 'unloaded')
    .map((face) => [face.family.replace(/"/g, ''), subsetOf(face.unicodeRange.toLowerCase()), face.weight]);
  const preloaded = [...document.querySelectorAll('link[rel=preload][as=font]')]
    .map((link) => /\/assets\/([a-z]+)-([a-z]+)-(\d+)-normal-/.exec(link.getAttribute('href')))
    .map((match) => match && [match[1][0].toUpperCase() + match[1].slice(1), match[2], match[3]]);
  done({loaded, preloaded, notice: !!document.querySelector('.consent-card')});
};
read();
'''


class FirstScreenFacesTest(unittest.TestCase):
    """The page lays its first screen out once the faces it preloads are in. A face the screen
    needs beyond them would first be drawn in a fallback face and then swapped."""

    def faces(self, session):
        result = session.run_async(FIRST_SCREEN_FACES)
        return result['notice'], sorted(map(tuple, result['loaded'])), sorted(map(tuple, result['preloaded']))

    def test_the_first_screen_needs_no_face_it_did_not_wait_for(self):
        folder = harness.AppFolder()
        try:
            session = harness.start_session(folder)
            try:
                notice, loaded, preloaded = self.faces(session)
                self.assertTrue(notice)
                self.assertTrue(preloaded)
                self.assertEqual(loaded, preloaded)

                session.run('document.querySelector(".consent-card .primary-button").click()')
                session.navigate('tovra://app/')
                notice, loaded, preloaded = self.faces(session)
                self.assertFalse(notice)
                self.assertEqual(loaded, preloaded)
            finally:
                session.close()
        finally:
            folder.remove()


class LocalStorageTest(unittest.TestCase):

    def test_local_storage_survives_a_restart(self):
        folder = harness.AppFolder()
        try:
            first = harness.start_session(folder)
            try:
                first.run('localStorage.setItem("tovra:e2e", "محفوظ ✓")')
            finally:
                first.close()
            stored = os.path.join(folder.data_home, 'tovra')
            self.assertTrue(os.path.isdir(stored) and os.listdir(stored), 'nothing under $XDG_DATA_HOME/tovra')

            second = harness.start_session(folder)
            try:
                self.assertEqual(second.run('return localStorage.getItem("tovra:e2e")'), 'محفوظ ✓')
            finally:
                second.close()
        finally:
            folder.remove()


if __name__ == '__main__':
    unittest.main()
