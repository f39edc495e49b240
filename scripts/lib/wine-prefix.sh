# Sourced by the scripts that run Windows programs under Wine. new_wine_prefix DIR makes a
# fresh Wine prefix in DIR, exports it, and starts one persistent server with a virtual
# desktop and Wine's own fonts. The caller stops the server (wineserver -k) when done.
new_wine_prefix() {
  export WINEPREFIX="$1"
  export WINEDEBUG=-all
  # No Mono or Gecko: nothing here needs them, and their set-up would ask on a dialog.
  export WINEDLLOVERRIDES="mscoree,mshtml="
  rm -rf "$WINEPREFIX"
  mkdir -p "$WINEPREFIX"
  # One persistent server, so each process starts warm. Its standard streams point away
  # from any pipe: a server holding the caller's pipe open would keep ctest (and whoever
  # reads the caller's output) waiting after the programs have ended.
  wineserver -p </dev/null >/dev/null 2>&1
  wine cmd /c exit </dev/null >/dev/null 2>&1
  # Wine's own fonts ("MS Sans Serif", "Tahoma", the title bars' "Marlett"), where this
  # Wine looks for them: Debian's package puts them where it does not.
  cp /usr/share/wine/fonts/* "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true
  # Windows on one Wine virtual desktop of the screen's size: without one, each hidden
  # window costs a wait. The desktop's process reads the setting when it starts, so the
  # server starts again after it is written (else the first windows get no frames).
  wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f </dev/null >/dev/null 2>&1
  wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1024x768 /f </dev/null >/dev/null 2>&1
  wineserver -k </dev/null >/dev/null 2>&1 || true
  wineserver -w </dev/null >/dev/null 2>&1 || true
  wineserver -p </dev/null >/dev/null 2>&1
  wine cmd /c exit </dev/null >/dev/null 2>&1
}
