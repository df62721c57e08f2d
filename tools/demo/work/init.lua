-- Start script of the demo. The demo server (tools/demo) has written the world's assets, a font and
-- "login.txt" (its port and login key) into generated/ of this directory before the client starts.
-- This script logs in, shows the game view over the whole window with names and texts in the
-- generated font, walks on the arrow keys, logs in again on F5 and takes a screenshot on F12.
-- The log, the settings, the screenshots and crash reports go to the user write directory
-- ~/.local/share/quillmar/.demo/ (under $XDG_DATA_HOME when that is set), which outlives the work
-- directory that scripts/demo renews at every start.

local Version = 1098
-- Qmr::GameFeature numbers of the login: the RSA block with the XTEA key, and the frame checksum.
local RsaXteaLogin = 84
local PacketChecksum = 71
-- Fw::Key numbers.
local KeyUp, KeyDown, KeyLeft, KeyRight = 14, 15, 16, 17
local KeyF5, KeyF12 = 132, 140
-- Qmr::Direction numbers of the arrow keys.
local Directions = {[KeyUp] = 0, [KeyRight] = 1, [KeyDown] = 2, [KeyLeft] = 3}

-- The first successful call also starts crash reporting, into its "sentry" folder. Without a user
-- directory (no home) the demo still runs and writes into its work directory, without crash reports.
if g_resources.setupUserWriteDir('demo') then
  local writeDir = g_resources.getWriteDir()
  g_logger.setLogFile(writeDir .. '/' .. g_app.getCompactName() .. '.log')
  g_logger.info('demo: writing the log, settings, screenshots and crash reports to ' .. writeDir)
  g_configs.loadSettings('/settings.qmml')
else
  g_resources.setWriteDir(g_resources.getWorkDir())
end
g_window.setTitle('Quillmar demo')
g_window.resize({width = 960, height = 704})
-- While a game is online the render loop has no target frame rate of its own.
g_app.setMaxFps(60)

g_fonts.importFont('/generated/demo')
g_gameConfig.loadFonts()

g_game.setProtocolVersion(Version)
g_game.setClientVersion(Version)
g_game.enableFeature(RsaXteaLogin)
g_game.enableFeature(PacketChecksum)
if not g_things.loadDat('/generated/demo') or not g_sprites.loadSpr('/generated/demo') then
  g_logger.error('The demo assets are missing: start the client through scripts/demo.')
end

local root = g_ui.displayUI('/demo')
local map = root:getChildById('gameMapPanel')
local status = root:getChildById('status')
root:focus()

local function show(text)
  status:setText(text)
  status:setVisible(text ~= '')
  g_logger.info('demo: ' .. text)
end

-- "login.txt" holds lines "port N", "modulus N" and "exponent N"; it is read at every login, so a
-- server started again (on another port, with another key) is found.
local function readLogin()
  if not g_resources.fileExists('/generated/login.txt') then return nil end
  local login = {}
  for key, value in g_resources.readFileContents('/generated/login.txt'):gmatch('(%a+) (%d+)') do
    login[key] = value
  end
  if not login.port or not login.modulus or not login.exponent then return nil end
  return login
end

local function logIn()
  if g_game.isOnline() or g_game.isLogging() then return end
  local login = readLogin()
  if not login then
    show('No demo server is running: start it, then press F5.')
    return
  end
  g_crypt.rsaSetPublicKey(login.modulus, login.exponent)
  show('Logging in on port ' .. login.port .. '...')
  g_game.loginWorld('1', 'demo', 'Demo', '127.0.0.1', tonumber(login.port), 'Hero', '', '')
end

-- Numbers go on from the shots of earlier runs, which stay in the write directory.
local shots = 0
local function screenshot()
  repeat
    shots = shots + 1
  until not g_resources.fileExists('/screenshot-' .. shots .. '.png')
  local name = 'screenshot-' .. shots .. '.png'
  g_app.doScreenshot(name)
  g_logger.info('demo: screenshot ' .. name)
end

-- The direction of the step that waits for the one under way (see walkOrQueue below); a new game
-- starts with none.
local queuedStep = nil

function g_game.onGameStart()
  queuedStep = nil
  map:followCreature(g_game.getLocalPlayer())
  show('Arrow keys walk, F12 takes a screenshot.')
  g_logger.info('demo: game start')
end

function g_game.onGameEnd()
  show('The server went away: press F5 to log in again.')
end

function g_game.onConnectionError(message, code)
  show('Cannot reach the demo server (' .. message .. '): press F5 to try again.')
end

function g_game.onLoginError(message)
  show('Login refused: ' .. message)
end

-- The guide's words stand over him for a while, in the generated font.
function g_game.onTalk(name, level, mode, text, channelId, position)
  if not position or position.x == 65535 then return end
  local words = StaticText.create()
  if words:addMessage(name, mode, text) then
    g_map.addStaticText(words, position)
  end
end

-- One step waits while the player walks: a press during a step, or the key's auto-repeat while
-- it is held, goes as soon as the step is over, so that a held key walks on without a pause. The
-- wait looks again every few milliseconds (the dispatcher holds `walkQueued` weakly; the local
-- keeps it alive).
local QueueCheckMillis = 15
local walkQueued
walkQueued = function()
  local direction = queuedStep
  if not direction then return end
  local player = g_game.getLocalPlayer()
  if not g_game.isOnline() or not player then
    queuedStep = nil
    return
  end
  if player:isWalking() then
    g_dispatcher.scheduleEvent(walkQueued, QueueCheckMillis)
    return
  end
  queuedStep = nil
  g_game.walk(direction)
end

local function walkOrQueue(direction)
  local player = g_game.getLocalPlayer()
  if not g_game.isOnline() or not player then return end
  if not player:isWalking() then
    queuedStep = nil
    g_game.walk(direction)
    return
  end
  local waiting = queuedStep ~= nil
  queuedStep = direction
  if not waiting then g_dispatcher.scheduleEvent(walkQueued, QueueCheckMillis) end
end

root.onKeyPress = function(widget, key, modifiers, autoRepeatTicks)
  local direction = Directions[key]
  if direction then
    walkOrQueue(direction)
    return true
  end
  if key == KeyF5 and autoRepeatTicks == 0 then
    logIn()
    return true
  end
  if key == KeyF12 and autoRepeatTicks == 0 then
    screenshot()
    return true
  end
  return false
end

function g_app.onRun()
  logIn()
end
