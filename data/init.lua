-- Start script of the client. It runs once on the main thread, before the loops start, and decides
-- what the program does: it loads the modules of the work directory in their auto-load order and
-- then lets the loops run until the program is asked to close (the window's close button, or
-- Ctrl+C in the terminal it was started from).

g_modules.discoverModules()
g_modules.autoLoadModules(9999)

function g_app.onRun()
  g_logger.info('Started; press Ctrl+C to quit.')
end

function g_app.onExit()
  g_logger.info('Closing.')
end
