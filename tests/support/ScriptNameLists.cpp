/*
 * Holds the expected script names as fixed tables and turns the registration blocks into the lines
 * of a trace. The lists are written as texts of names with blanks between them, which words()
 * splits when a table is first asked for. Three functions hand out shared, constant tables;
 * traceLines() takes whatever blocks it is given and builds a new list each time. Order carries
 * meaning throughout: blocks and the functions in them come out in the trace exactly as they are
 * written here.
 */
#include "tests/support/ScriptNameLists.h"

#include "engine/core/StringUtils.h"

namespace script_names {

namespace {

// The names of a text of names separated by blanks.
std::vector<std::string> words(const char* text)
{
    // The separator is one blank, so the texts below use neither commas nor tabs between names.
    return stdext::split(text, " ");
}

} // namespace

// The table is the single source for the expected registration: a function added, removed or moved
// in the program's registration needs the same change at the same place here. Each class has only
// its own functions in its block and names its base for the rest. For example, ScheduledEvent
// lists nextCycle to maxCycles, while cancel and execute stand under its base Event.
const std::vector<Block>& engineRegistration()
{
    // Built once, on the first call, and shared by later ones; the language makes that first
    // initialisation safe against calls from several threads. The compiler joins neighbouring
    // string literals without adding anything, so each piece that is continued ends with a blank.
    // Without the one after "colortostring", the next piece would give the single name
    // "colortostringsizetostring". An entry with {} in place of words() is a class without
    // functions of its own, such as ShaderProgram. A base class other than LuaObject stands before
    // the classes derived from it: UILayout, then UIBoxLayout, then UIVerticalLayout.
    static const std::vector<Block> blocks = {
        {Block::Kind::GlobalFunctions, "", "",
         words("g_getClientBuildStamp torect topoint tocolor tosize recttostring pointtostring colortostring "
               "sizetostring iptostring stringtoip listSubnetAddresses ucwords regexMatch")},
        {Block::Kind::Singleton, "g_platform", "",
         words("spawnProcess getProcessId isProcessRunning copyFile fileExists removeFile killProcess "
               "getTempPath openUrl getCPUName getTotalSystemMemory getOSName getFileModificationTime getDevice "
               "getDeviceShortName getOsShortName isDesktop isMobile isBrowser isConsole openDir")},
        {Block::Kind::Singleton, "g_app", "",
         words("setName setCompactName setOrganizationName isRunning isStopping getName getCompactName "
               "getVersion getBuildCompiler getBuildDate getBuildType getBuildArch getOs getStartupOptions exit "
               "restart")},
        {Block::Kind::Singleton, "g_crypt", "",
         words("genUUID setMachineUUID getMachineUUID encrypt decrypt rsaSetPublicKey rsaSetPrivateKey "
               "rsaGetSize")},
        {Block::Kind::Singleton, "g_clock", "", words("micros millis seconds realMillis realMicros")},
        {Block::Kind::Singleton, "g_configs", "", words("getSettings get loadSettings load unload create")},
        {Block::Kind::Singleton, "g_logger", "",
         words("log fireOldMessages setLogFile setOnLog debug info warning error fatal setLevel getLevel")},
        {Block::Kind::Class, "LoginHttp", "LuaObject", words("create httpLogin")},
        {Block::Kind::Singleton, "g_http", "",
         words("setUserAgent setEnableTimeOutOnReadWrite addCustomHeader get delete post download ws wsSend "
               "wsClose cancel clearDownloads")},
        {Block::Kind::Singleton, "g_modules", "",
         words("discoverModules autoLoadModules discoverModule ensureModuleLoaded unloadModules reloadModules "
               "getModule getModules getCurrentModule enableAutoReload")},
        {Block::Kind::Singleton, "g_dispatcher", "", words("addEvent scheduleEvent cycleEvent deferEvent")},
        {Block::Kind::Singleton, "g_resources", "",
         words("addSearchPath setupUserWriteDir setWriteDir searchAndAddPackages removeSearchPath fileExists "
               "directoryExists getRealDir getWorkDir getUserDir getWriteDir getSearchPaths getRealPath "
               "listDirectoryFiles getDirectoryFiles readFileContents writeFileContents guessFilePath isFileType "
               "getFileName getFileTime makeDir deleteFile resolvePath fileChecksum filesChecksums selfChecksum "
               "updateFiles updateExecutable createArchive decompressArchive")},
        {Block::Kind::Singleton, "g_proxy", "",
         words("addProxy removeProxy clear setMaxActiveProxies getProxies getProxiesDebugInfo getPing")},
        {Block::Kind::Class, "Config", "LuaObject",
         words("save setValue setList getValue getList exists remove setNode getNode getNodeSize getOrCreateNode "
               "mergeNode getFileName clear")},
        {Block::Kind::Class, "Module", "LuaObject",
         words("load unload reload canReload canUnload isLoaded isReloadble isSandboxed getDescription getName "
               "getAuthor getWebsite getVersion getSandbox isAutoLoad getAutoLoadPriority")},
        {Block::Kind::Class, "Event", "LuaObject", words("cancel execute isCanceled isExecuted")},
        {Block::Kind::Class, "ScheduledEvent", "Event",
         words("nextCycle ticks remainingTicks delay cyclesExecuted maxCycles")},
        {Block::Kind::Stretch, "g_app", "",
         words("isOnInputEvent optimize forceEffectOptimization setDrawEffectOnTop getFps getMaxFps setMaxFps "
               "getTargetFps setTargetFps resetTargetFps isDrawingTexts setDrawTexts setLoadingAsyncTexture "
               "isEncrypted isScaled setHUDScale setCreatureInformationScale setAnimatedTextScale "
               "setStaticTextScale doScreenshot doMapScreenshot")},
        {Block::Kind::Singleton, "g_window", "",
         words("move resize show hide poll maximize restoreMouseCursor showMouse hideMouse setTitle "
               "setMouseCursor setMinimumSize setFullscreen setVerticalSync setIcon setClipboardText "
               "getDisplaySize getClipboardText getPlatformType getDisplayWidth getDisplayHeight "
               "getUnmaximizedSize getSize getWidth getHeight getUnmaximizedPos getPosition getX getY "
               "getMousePosition getKeyboardModifiers isKeyPressed isMouseButtonPressed isVisible isFullscreen "
               "isMaximized hasFocus getDisplayDensity setKeyDelay")},
        {Block::Kind::Singleton, "g_mouse", "",
         words("loadCursors addCursor pushCursor popCursor isCursorChanged isPressed")},
        {Block::Kind::Singleton, "g_graphics", "", words("getViewportSize getVendor getRenderer getVersion")},
        {Block::Kind::Singleton, "g_textures", "", words("preload clearCache liveReload")},
        {Block::Kind::Singleton, "g_ui", "",
         words("clearStyles importStyle getStyle getStyleName getStyleClass loadUI loadUIFromString displayUI "
               "createWidget createWidgetFromQMML getRootWidget getDraggingWidget getPressedWidget "
               "setDebugBoxesDrawing isDrawingDebugBoxes isMouseGrabbed isKeyboardGrabbed")},
        {Block::Kind::Singleton, "g_html", "", words("load destroy addGlobalStyle getRootWidget createWidgetFromHTML")},
        {Block::Kind::Singleton, "g_fonts", "", words("clearFonts importFont fontExists")},
        {Block::Kind::Singleton, "g_particles", "", words("importParticle getEffectsTypes terminate")},
        {Block::Kind::Singleton, "g_shaders", "",
         words("createShader createFragmentShader createFragmentShaderFromCode setupMapShader setupItemShader "
               "setupOutfitShader setupMountShader addMultiTexture getShader clear")},
        {Block::Kind::Class, "UIWidget", "LuaObject",
         words("create addChild insertChild removeChild removeChildByIndex focusChild focusNextChild "
               "focusPreviousChild lowerChild raiseChild moveChildToIndex reorderChildren lockChild unlockChild "
               "mergeStyle applyStyle addAnchor removeAnchor fill centerIn breakAnchors updateParentLayout "
               "updateLayout lock unlock focus lower raise grabMouse ungrabMouse grabKeyboard ungrabKeyboard "
               "bindRectToParent destroy destroyChildren removeChildren hideChildren showChildren setId "
               "setWidgetId setParent setLayout setRect setStyle setStyleFromNode setEnabled setDisabled "
               "setVisible setDisplay getDisplay setConditionIf setOn setChecked setFocusable setPhantom "
               "setDraggable setFixedSize setClipping setLastFocusReason setAutoFocusPolicy setAutoRepeatDelay "
               "setVirtualOffset isVisible isEffectivelyVisible isChildLocked hasChild getChildIndex "
               "getMarginRect getPaddingRect getChildrenRect getAnchoredLayout getAnchors getAnchorType "
               "getRootParent getChildAfter getChildBefore getChildById getChildByPos getChildByIndex "
               "getChildByState getChildByStyleName recursiveGetChildById recursiveGetChildByPos "
               "recursiveGetChildByState recursiveGetChildren recursiveGetChildrenByPos "
               "recursiveGetChildrenByMarginPos recursiveGetChildrenByState recursiveGetChildrenByStyleName "
               "backwardsGetWidgetById resize move rotate hide show disable enable isActive isEnabled isDisabled "
               "isFocused isHovered isChildHovered isPressed isFirst isMiddle isLast isAlternate isChecked isOn "
               "isDragging isHidden isExplicitlyEnabled isExplicitlyVisible isFocusable isPhantom isDraggable "
               "isFixedSize isClipping isDestroyed isFirstOnStyle isTextWrap hasChildren containsMarginPoint "
               "containsPaddingPoint containsPoint intersects intersectsMargin intersectsPadding getId getSource "
               "getParent getFocusedChild getHoveredChild getChildren getReverseChildren getFirstChild "
               "getLastChild getLayout getStyle getChildCount getLastFocusReason getAutoFocusPolicy "
               "getAutoRepeatDelay getVirtualOffset getStyleName getLastClickPosition setX setY setWidth "
               "setHeight setSize setMinWidth setMaxWidth setMinHeight setMaxHeight setMinSize setMaxSize "
               "setPosition setColor setBackgroundColor setBackgroundOffsetX setBackgroundOffsetY "
               "setBackgroundOffset setBackgroundWidth setBackgroundHeight setBackgroundSize setBackgroundRect "
               "setIcon setIconColor setIconOffsetX setIconOffsetY setIconOffset setIconWidth setIconHeight "
               "setIconSize setIconRect setIconClip setIconAlign setBorderWidth setBorderWidthTop "
               "setBorderWidthRight setBorderWidthBottom setBorderWidthLeft setBorderColor setBorderColorTop "
               "setBorderColorRight setBorderColorBottom setBorderColorLeft setMargin setMarginHorizontal "
               "setMarginVertical setMarginTop setMarginRight setMarginBottom setMarginLeft setPadding "
               "setPaddingHorizontal setPaddingVertical setPaddingTop setPaddingRight setPaddingBottom "
               "setPaddingLeft setOpacity setRotation setTop setBottom setRight setLeft setPlacement getX getY "
               "getPosition getCenter getWidth getHeight getSize getRect getMinWidth getMaxWidth getMinHeight "
               "getMaxHeight getMinSize getMaxSize getColor getBackgroundColor getBackgroundOffsetX "
               "getBackgroundOffsetY getBackgroundOffset getBackgroundWidth getBackgroundHeight "
               "getBackgroundSize getBackgroundRect getIconColor getIconOffsetX getIconOffsetY getIconOffset "
               "getIconWidth getIconHeight getIconSize getIconRect getIconClip getIconAlign getBorderTopColor "
               "getBorderRightColor getBorderBottomColor getBorderLeftColor getBorderTopWidth "
               "getBorderRightWidth getBorderBottomWidth getBorderLeftWidth getImageSource getMarginTop "
               "getMarginRight getMarginBottom getMarginLeft getPaddingTop getPaddingRight getPaddingBottom "
               "getPaddingLeft getOpacity getRotation setImageSource setImageClip setImageOffsetX "
               "setImageOffsetY setImageOffset setImageWidth setImageHeight setImageSize setImageRect "
               "setImageColor setImageFixedRatio setImageRepeated setImageSmooth setImageAutoResize "
               "setImageBorderTop setImageBorderRight setImageBorderBottom setImageBorderLeft setImageBorder "
               "getImageClip getImageOffsetX getImageOffsetY getImageOffset getImageWidth getImageHeight "
               "getImageSize getImageRect getImageColor isImageFixedRatio isImageSmooth isImageAutoResize "
               "getImageBorderTop getImageBorderRight getImageBorderBottom getImageBorderLeft "
               "getImageTextureWidth getImageTextureHeight resizeToText clearText setText setColoredText "
               "setTextAlign setTextOffset setTextWrap setTextAutoResize setTextVerticalAutoResize "
               "setTextHorizontalAutoResize setFont setFontScale setShader getText getDrawText getTextAlign "
               "getTextOffset getFont getTextSize hasShader disableUpdateTemporarily getNextWidget getPrevWidget "
               "hasAnchoredLayout isOnHtml append prepend insert html remove getHtmlId setBackgroundDrawOrder "
               "setImageDrawOrder setIconDrawOrder setTextDrawOrder setBorderDrawOrder querySelectorAll "
               "querySelector")},
        {Block::Kind::Class, "UILayout", "LuaObject",
         words("update updateLater applyStyle addWidget removeWidget disableUpdates enableUpdates setParent "
               "getParentWidget isUpdateDisabled isUpdating isUIAnchorLayout isUIBoxLayout isUIHorizontalLayout "
               "isUIVerticalLayout isUIGridLayout")},
        {Block::Kind::Class, "UIBoxLayout", "UILayout", words("setSpacing setFitChildren")},
        {Block::Kind::Class, "UIVerticalLayout", "UIBoxLayout", words("create setAlignBottom isAlignBottom")},
        {Block::Kind::Class, "UIHorizontalLayout", "UIBoxLayout", words("create setAlignRight")},
        {Block::Kind::Class, "UIGridLayout", "UILayout",
         words("create setCellSize setCellWidth setCellHeight setCellSpacing setFlow setNumColumns setNumLines "
               "getNumColumns getNumLines getCellSize getCellSpacing isUIGridLayout")},
        {Block::Kind::Class, "UIAnchorLayout", "UILayout", words("create removeAnchors centerIn fill")},
        {Block::Kind::Class, "UITextEdit", "UIWidget",
         words("create setCursorPos setSelection setCursorVisible setChangeCursorImage setTextHidden "
               "setValidCharacters setShiftNavigation setMultiline setEditable setSelectable setSelectionColor "
               "setSelectionBackgroundColor setMaxLength setTextVirtualOffset getTextVirtualOffset "
               "getTextVirtualSize getTextTotalSize moveCursorHorizontally moveCursorVertically appendText "
               "wrapText removeCharacter blinkCursor del paste copy cut selectAll clearSelection "
               "getDisplayedText getSelection getTextPos getCursorPos getMaxLength getSelectionStart "
               "getSelectionEnd getSelectionColor getSelectionBackgroundColor hasSelection isEditable "
               "isSelectable isCursorVisible isChangingCursorImage isTextHidden isShiftNavigation isMultiline")},
        {Block::Kind::Class, "UIQrCode", "UIWidget", words("create getCode getCodeBorder setCode setCodeBorder")},
        {Block::Kind::Class, "ShaderProgram", "LuaObject", {}},
        {Block::Kind::Class, "PainterShaderProgram", "LuaObject", words("addMultiTexture")},
        {Block::Kind::Class, "ParticleEffectType", "LuaObject", words("create getName getDescription")},
        {Block::Kind::Class, "UIParticles", "UIWidget", words("create addEffect setEffect clearEffects")},
        {Block::Kind::Class, "Server", "LuaObject", words("create close isOpen acceptNext")},
        {Block::Kind::Class, "Connection", "LuaObject", words("getIp")},
        {Block::Kind::Class, "Protocol", "LuaObject",
         words("create connect disconnect isConnected isConnecting getConnection setConnection send recv "
               "setXteaKey getXteaKey generateXteaKey enableXteaEncryption enabledSequencedPackets "
               "enableChecksum")},
        {Block::Kind::Class, "InputMessage", "LuaObject",
         words("create setBuffer getBuffer skipBytes getU8 getU16 getU32 getU64 getString peekU8 peekU16 peekU32 "
               "peekU64 decryptRsa getReadSize getUnreadSize getMessageSize eof")},
        {Block::Kind::Class, "OutputMessage", "LuaObject",
         words("create setBuffer getBuffer reset addU8 addU16 addU32 addU64 addString addBytes addPaddingBytes "
               "encryptRsa getMessageSize setMessageSize getWritePos setWritePos")},
        {Block::Kind::Singleton, "g_sounds", "",
         words("preload play getChannel stopAll enableAudio disableAudio setAudioEnabled isAudioEnabled "
               "setPosition createSoundEffect isEaxEnabled loadClientFiles getAudioFileNameById")},
        {Block::Kind::Class, "SoundSource", "LuaObject",
         words("create setName play stop isPlaying setGain setPosition setVelocity setFading setLooping "
               "setRelative setReferenceDistance setEffect removeEffect")},
        {Block::Kind::Class, "CombinedSoundSource", "SoundSource", {}},
        {Block::Kind::Class, "StreamSoundSource", "SoundSource", {}},
        {Block::Kind::Class, "SoundEffect", "LuaObject", words("setPreset")},
        {Block::Kind::Class, "SoundChannel", "LuaObject",
         words("play stop enqueue enable disable setGain getGain setEnabled isEnabled getId")},
    };
    // A reference to the static table, valid until the program's static objects are destroyed. A
    // caller that wants to change or filter the blocks needs its own copy.
    return blocks;
}

// These names exist in a state without any work of the engine, so a check of the program's globals
// has to account for them apart from the registered ones. The list mixes functions such as pairs
// with library tables such as string, since both are plain globals to a script.
const std::vector<std::string>& luaLibraryGlobals()
{
    // The names stand in byte order, which puts "_G" and "_VERSION" before the lower-case ones;
    // keeping to it makes a missing or doubled name easy to spot. The set fits LuaJIT: bit and jit
    // are its own tables, and getfenv, setfenv and unpack are globals of the Lua 5.1 language it
    // follows. The ffi library is absent because it is loaded with require and sets no global.
    static const std::vector<std::string> names =
        words("_G _VERSION assert bit collectgarbage coroutine debug dofile error gcinfo getfenv getmetatable io "
              "ipairs jit load loadfile loadstring math module newproxy next os package pairs pcall print rawequal "
              "rawget rawset require select setfenv setmetatable string table tonumber tostring type unpack xpcall");
    return names;
}

// LuaObject is listed here because no block of engineRegistration() makes it, although many blocks
// name it as their base. The companion tables of the other classes are not listed: for the block
// "Config", a caller has to form "Config_fieldmethods" and "Config_mt" from the block's name.
const std::vector<std::string>& luaEngineGlobals()
{
    // Like the other tables, this is split once on the first call and then shared, so callers may
    // hold on to the reference.
    static const std::vector<std::string> names = words("dofiles LuaObject LuaObject_fieldmethods LuaObject_mt");
    return names;
}

// Each block gives an optional heading line and then one line for each function. The block of
// g_clock, with five functions, becomes six lines: "singleton g_clock", "g_clock.micros",
// "g_clock.millis", "g_clock.seconds", "g_clock.realMillis" and "g_clock.realMicros". The blocks
// are not checked against each other: a duplicate block or function gives duplicate lines, and a
// base that no block defines is printed as it stands. No blocks give an empty list.
std::vector<std::string> traceLines(const std::vector<Block>& blocks)
{
    std::vector<std::string> lines;
    // Taken by reference, since a block such as UIWidget's carries hundreds of strings. The lines
    // follow the order of the blocks and are neither sorted nor merged, so that a comparison with
    // a real trace also finds registrations that have changed places.
    for (const Block& block : blocks) {
        // The switch settles only what comes before the functions; the loop after it writes them
        // for every kind but the global functions. There is no default: a kind added to the enum
        // without a case here would pass straight to that loop and print its functions with no
        // heading, as a stretch does.
        switch (block.kind) {
        case Block::Kind::GlobalFunctions:
            // Global functions belong to no table, so the word "global" takes the place of an
            // owner and the block gets no heading: the first line for the engine's blocks is
            // "global g_getClientBuildStamp".
            for (const std::string& function : block.functions)
                lines.push_back("global " + function);
            // This continues the loop over the blocks, not the switch. A break here would go on to
            // the loop below and add every global function a second time, in the form meant for
            // members of a table.
            continue;
        case Block::Kind::Singleton:
            // The heading stands for the making of the table, so it appears even when the block
            // lists no functions.
            lines.push_back("singleton " + block.name);
            break;
        // A stretch adds to a table whose heading an earlier block has already written; a second
        // "singleton g_app" would claim that the table was made twice. Its functions therefore
        // follow the previous block's lines directly: after "ScheduledEvent.maxCycles" comes
        // "g_app.isOnInputEvent". The trace has no mark for where a stretch begins, only the
        // change of the name before the dot.
        case Block::Kind::Stretch:
            break;
        case Block::Kind::Class:
            // This is the only place that reads the base, so a wrong base shows up in this one
            // line. Event gives "class Event : LuaObject" and then four function lines;
            // CombinedSoundSource, which has no functions of its own, gives just "class
            // CombinedSoundSource : SoundSource".
            lines.push_back("class " + block.name + " : " + block.base);
            break;
        }
        // The owner's name in front keeps equal function names apart. isUIGridLayout, for
        // instance, is listed in two blocks and gives both "UILayout.isUIGridLayout" and
        // "UIGridLayout.isUIGridLayout". Singletons and classes share this form, so only the
        // heading tells which of the two an owner is. Inherited functions get no line under the
        // derived class, because only the block's own list is read.
        for (const std::string& function : block.functions)
            lines.push_back(block.name + "." + function);
    }
    // Returned by value: the caller owns the list and may change it without touching the shared
    // tables.
    return lines;
}

} // namespace script_names
