// The shell's start-up without a page's own weight: reach the shell at once.
window.tovraBridge.invoke('get_app_status', {});
