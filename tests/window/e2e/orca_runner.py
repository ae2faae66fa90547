"""Starts Orca (Debian's /usr/bin/orca, run by the system python3) for the screen reader test.

There is no audio device under Xvfb, and Orca would block in speech-dispatcher on its first
utterance; with no speech server it still writes every utterance to its debug file as a
"SPEECH OUTPUT" line, which is what the test reads. The file is flushed after every line, so a
line is there as soon as Orca has said it. Orca refuses to start while another Orca of the same
user runs, and calls itself "orca" so that others refuse in turn; the test's Orca lives on a bus
of its own, so it neither looks for other ones (a developer's, another test's) nor takes the name
from them. All arguments are Orca's.
"""

import runpy
import sys

# Orca's own launcher first: its modules import one another in circles, which resolve only in the
# order the launcher takes them (Orca 48 fails when orca.speech comes first). Run under another
# name, it imports and defines but does not start.
launcher = runpy.run_path('/usr/bin/orca', run_name='orca_launcher')

import orca.debug  # noqa: E402
import orca.speech  # noqa: E402


# The one function that writes Orca's debug file: println in Orca 43 (Debian 12), _print_text,
# behind print_message and print_tokens, in Orca 48 (Debian 13).
WRITER = 'println' if hasattr(orca.debug, 'println') else '_print_text'


def no_speech_server():
    getattr(orca.debug, WRITER)(orca.debug.LEVEL_INFO, 'SPEECH: no speech server, utterances are only logged', True)


def flushed(write_line):
    # Orca's debug file at its finest levels is several times larger, and writing it slows Orca
    # down enough, on a busy machine, to lag behind the page; what it says and the events it
    # handles are all at the level of information.
    def write(level, *args, **kwargs):
        if level < orca.debug.LEVEL_INFO:
            return
        write_line(level, *args, **kwargs)
        if orca.debug.debugFile:
            orca.debug.debugFile.flush()
    return write


orca.speech.init = no_speech_server
setattr(orca.debug, WRITER, flushed(getattr(orca.debug, WRITER)))

launcher['main'].__globals__['otherOrcas'] = lambda: []
launcher['main'].__globals__['setProcessName'] = lambda name: False
sys.argv = ['orca', *sys.argv[1:]]
sys.exit(launcher['main']())
