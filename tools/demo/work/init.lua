-- Start script of the demo. The demo server (tools/demo) has written the world's assets, a font and
-- "login.txt" (its port and login key) into generated/ of this directory before the client starts.
-- This script logs in, shows the game view over the whole window with names and texts in the
-- generated font, walks on the arrow keys, logs in again on F5 and takes a screenshot on F12.

local Version = 1098
-- Qmr::GameFeature numbers of the login: the RSA block with the XTEA key, and the frame checksum.
local RsaXteaLogin = 84
local PacketChecksum = 71
-- Fw::Key numbers.
local KeyUp, KeyDown, KeyLeft, KeyRight = 14, 15, 16, 17
local KeyF5, KeyF12 = 132, 140
-- Qmr::Direction numbers of the arrow keys.
local Directions = {[KeyUp] = 0, [KeyRight] = 1, [KeyDown] = 2, [KeyLeft] = 3}

g_resources.setWriteDir(g_resources.getWorkDir())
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

local shots = 0
local function screenshot()
  shots = shots + 1
  local name = 'screenshot-' .. shots .. '.png'
  g_app.doScreenshot(name)
  g_logger.info('demo: screenshot ' .. name)
end

function g_game.onGameStart()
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

root.onKeyPress = function(widget, key, modifiers, autoRepeatTicks)
  local direction = Directions[key]
  if direction then
    local player = g_game.getLocalPlayer()
    -- A held key walks step by step: the next step goes once the last one is over.
    if g_game.isOnline() and player and not player:isWalking() then
      g_game.walk(direction)
    end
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
