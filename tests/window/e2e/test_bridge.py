"""window.tovraBridge in the real window: calls, their answers and refusals, events, and
closing the window while a download runs."""

import os
import signal
import unittest

import harness

VIDEO_URL = 'https://www.youtube.com/watch?v=abc123DEF45'
PROGRESS_MEMBERS = ['stage', 'percent', 'downloaded', 'total', 'speed', 'eta', 'message']


def setUpModule():
    harness.start_module()


def tearDownModule():
    harness.stop_module()


def download_request(folder):
    return {'url': VIDEO_URL, 'title': 'Fake video', 'videoId': 'abc123DEF45', 'quality': 720,
            'outputDir': folder.downloads, 'estimatedBytes': None}


class BridgeCallTest(harness.WindowTestCase):

    def test_bridge_cannot_be_replaced_or_changed(self):
        self.assertEqual(
            self.session.run('try { window.tovraBridge = null; } catch (error) {}'
                             'try { window.tovraBridge.invoke = null; } catch (error) {}'
                             'return [typeof tovraBridge.invoke, typeof tovraBridge.listen,'
                             '        typeof tovraBridge.unlisten, Object.isFrozen(tovraBridge)]'),
            ['function', 'function', 'function', True])

    def test_call_resolves_with_the_command_result(self):
        state, info = self.session.invoke('get_video_info', {'url': VIDEO_URL})
        self.assertEqual(state, 'resolved', info)
        self.assertEqual(info['id'], 'abc123DEF45')
        self.assertEqual(info['title'], 'Fake video')
        self.assertEqual(info['channel'], 'Fake channel')
        self.assertEqual(set(info), {'id', 'title', 'channel', 'duration', 'thumbnail', 'filesizeApprox',
                                     'webpageUrl', 'choices', 'subtitles', 'language', 'list'})
        self.assertEqual(info['choices'][-1], {'quality': None, 'audioOnly': True, 'estimatedBytes': 100000,
                                              'formatIds': ['140'], 'upscaled': False})

    def test_command_failure_rejects_with_the_error_record_itself(self):
        state, error = self.session.invoke('get_video_info', {'url': 'not a link'})
        self.assertEqual(state, 'rejected')
        self.assertIsInstance(error, dict, error)
        self.assertEqual(error['code'], 'invalid_url')
        self.assertIsInstance(error['message'], str)
        self.assertIn('details', error)

    def test_calls_the_shell_refuses_reject_with_a_text(self):
        refused = [
            ('no_such_command', {}),
            ('GET_VIDEO_INFO', {'url': VIDEO_URL}),  # names match exactly
            ('get_video_info', {}),
            ('get_video_info', {'url': 5}),
            ('get_video_info', {'url': None}),
        ]
        for command, args in refused:
            with self.subTest(command=command, args=args):
                state, reason = self.session.invoke(command, args)
                self.assertEqual(state, 'rejected')
                self.assertIsInstance(reason, str)
                self.assertTrue(reason)

    def test_progress_events_reach_listeners_before_the_call_resolves(self):
        log = self.session.run_async(
            'const [request, done] = arguments;'
            'const bridge = window.tovraBridge, log = [];'
            'const id = bridge.listen("download-progress", (payload) => log.push(["event", payload]));'
            'const removed = bridge.listen("download-progress", () => log.push(["removed listener called"]));'
            'bridge.listen("another-event", () => log.push(["other listener called"]));'
            'bridge.unlisten(removed);'
            'bridge.invoke("download_video", {request}).then('
            '  (result) => { bridge.unlisten(id); log.push(["resolved", result]); done(log); },'
            '  (error) => { bridge.unlisten(id); log.push(["rejected", error]); done(log); });',
            download_request(self.folder))
        self.assertEqual(log[-1][0], 'resolved', log[-1])
        self.assertTrue(log[-1][1]['filePath'].startswith(self.folder.downloads))
        events = log[:-1]
        self.assertTrue(events)
        # Only the listener still subscribed heard anything, and it heard it all before the answer.
        self.assertTrue(all(entry[0] == 'event' for entry in events), events)
        for _, payload in events:
            self.assertEqual(set(payload), set(PROGRESS_MEMBERS))
        self.assertEqual(events[0][1]['stage'], 'fetching')
        self.assertIn(50.0, [payload['percent'] for _, payload in events])


# A download that would go on for minutes, with a grandchild in the same process group.
LONG_DOWNLOAD = {'download': [
    {'write_file': {'path': '{output:f137.mp4.part}', 'content': 'partial'}},
    {'spawn_sleeper': 300},
    {'stdout': 'TOVRA_PROGRESS| 10.0%|   1.00MiB|  10.00MiB|   1.00MiB/s|00:09|avc1.64001F|none\n'},
    {'sleep': 300},
]}


def start_long_download(test, session, folder):
    """Returns once yt-dlp and its grandchild run and the temporary file exists."""
    session.run_async(
        'const [request, done] = arguments, bridge = window.tovraBridge;'
        'bridge.listen("download-progress", (p) => { if (p.percent === 10) done(true); });'
        'bridge.invoke("download_video", {request});',
        download_request(folder))
    running = session.track() - {session.pid}
    tools = [pid for pid in running if 'yt-dlp' in harness.command_line(pid)
             or 'sleeper' in harness.command_line(pid) or 'time.sleep' in harness.command_line(pid)]
    test.assertGreaterEqual(len(tools), 2, {pid: harness.command_line(pid) for pid in running})
    test.assertTrue(os.listdir(folder.downloads))


class CloseDuringDownloadTest(harness.WindowTestCase):
    scenario = LONG_DOWNLOAD

    def test_closing_the_window_stops_the_download_and_removes_its_files(self):
        start_long_download(self, self.session, self.folder)
        # Every process, the yt-dlp child and its grandchild included, has to end.
        self.session.close()
        self.assertEqual(os.listdir(self.folder.downloads), [])


class SignalDuringDownloadTest(unittest.TestCase):

    def test_termination_signals_stop_the_download_and_remove_its_files(self):
        for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            with self.subTest(signal=number.name):
                folder = harness.AppFolder(LONG_DOWNLOAD)
                try:
                    session = harness.start_session(folder)
                    try:
                        start_long_download(self, session, folder)
                        os.kill(session.pid, number)
                        # Waits for the application and everything it started to end.
                        harness.wait_until(lambda: not harness.is_running(session.pid), harness.PROCESS_EXIT_LIMIT,
                                           'the application to exit')
                        session.wait_for_tracked_processes()
                        self.assertEqual(os.listdir(folder.downloads), [])
                    finally:
                        session.close()
                finally:
                    folder.remove()


if __name__ == '__main__':
    unittest.main()
