-- Start script of the client. It runs once on the main thread, before the loops start, and decides
-- what the program does: it introduces the client, then leaves the rest to the modules of the work
-- directory. The program runs until it is asked to close (Ctrl+C, or the window's close button).

local function describeBuild()
  return string.format('%s %s (%s build for %s, %s, %s)',
    g_app.getName(), g_app.getVersion(), g_app.getBuildType(), g_app.getBuildArch(),
    g_app.getBuildCompiler(), g_app.getBuildDate())
end

local function describeHost()
  local host = string.format('%s (%s, %s)', g_platform.getOSName(),
    g_platform.getDeviceShortName(0), g_platform.getOsShortName(0))
  local cpu = g_platform.getCPUName()
  if cpu ~= '' then
    host = host .. ', ' .. cpu
  end
  local memory = g_platform.getTotalSystemMemory()
  if memory > 0 then
    host = host .. string.format(', %.1f GB of memory', memory / 1e9)
  end
  return host
end

g_logger.info(describeBuild())
g_logger.info('Running on ' .. describeHost())

function g_app.onRun()
  g_logger.info('Started; press Ctrl+C to quit.')
end

function g_app.onExit()
  g_logger.info('Closing.')
end
