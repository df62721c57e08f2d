-- Start script of the client. It runs once on the main thread, before the loops start, and decides
-- what the program does: it chooses where the client writes, names the window, paces the frames,
-- loads the modules of the work directory in their auto-load order and then lets the loops run
-- until the program is asked to close (the window's close button, or Ctrl+C in the terminal it
-- was started from).

-- Everything the client writes goes into one directory: the user directory
-- ($XDG_DATA_HOME or ~/.local/share, then quillmar/) followed by "." and the name given here.
-- The first successful call also starts crash reporting, whose reports land in its "sentry" folder.
-- getWriteDir() names the directory without a trailing "/".
if g_resources.setupUserWriteDir('profile') then
  local writeDir = g_resources.getWriteDir()
  g_logger.setLogFile(writeDir .. '/' .. g_app.getCompactName() .. '.log')
  g_logger.info('Writing logs, settings and crash reports to ' .. writeDir)
  -- Read now, written back at exit; a missing file starts empty.
  g_configs.loadSettings('/settings.qmml')
end

g_window.setTitle(g_app.getName())

-- While a game is online the client keeps to this maximum alone; without one it draws as fast as
-- it can and keeps a core or two busy. g_app.setMaxFps(0) lifts the cap, a higher number raises it.
g_app.setMaxFps(60)

g_modules.discoverModules()
g_modules.autoLoadModules(9999)

function g_app.onRun()
  g_logger.info('Started; press Ctrl+C to quit.')
end

function g_app.onExit()
  g_logger.info('Closing.')
end
