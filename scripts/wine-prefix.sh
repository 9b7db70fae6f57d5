#!/usr/bin/env bash
# Makes a Wine prefix ready for MiruWav: created once, and with the IPA Gothic font linked behind
# Wine's dialog fonts so that message boxes and the open dialog show Japanese instead of boxes.
# Usage: wine-prefix.sh PREFIX
set -euo pipefail
prefix=$1
export WINEPREFIX=$prefix WINEDEBUG=-all
mkdir -p "$(dirname "$prefix")"
if [ ! -f "$prefix/system.reg" ]; then
  wineboot -i >/dev/null 2>&1
  wineserver -w
fi
key='HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink'
# Wine ships links to Windows' own Japanese fonts, which are not here; IPA Gothic goes first.
if ! wine reg query "$key" /v Tahoma 2>/dev/null | grep -q ipagp; then
  for face in Tahoma "MS Shell Dlg" "MS Shell Dlg 2"; do
    wine reg add "$key" /v "$face" /t REG_MULTI_SZ /d 'ipagp.ttf,IPAPGothic\0MSGOTHIC.TTC,MS UI Gothic' /f >/dev/null 2>&1
  done
  wineserver -w
fi
