-- What the client is and where it runs, written to the log when the module loads.

ClientInfo = {}

function ClientInfo.describeBuild()
  return string.format('%s %s (%s build for %s, %s, %s)',
    g_app.getName(), g_app.getVersion(), g_app.getBuildType(), g_app.getBuildArch(),
    g_app.getBuildCompiler(), g_app.getBuildDate())
end

function ClientInfo.describeHost()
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

function ClientInfo.report()
  g_logger.info(ClientInfo.describeBuild())
  g_logger.info('Running on ' .. ClientInfo.describeHost())
end
