#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Pictures of the editor's window: builds the editor, then starts it under a virtual X server on
# a fixture of its own, once with a light and once with a dark desktop palette, and writes PNGs to
# a folder it prints.
#   scripts/screenshots.sh [FOLDER]     (default build/screenshots)
# Pictures, each in -light and -dark: placeholder (no files, no folders: the window with no tab);
# full (a folder with nested, colour-tagged items; a dirty text tab, a Markdown tab and an image
# tab); find (the text tab with soft wrap on, a long wrapped line and the find bar over matches);
# preview (the Markdown tab's preview with a table and a local image); image (the image tab);
# settings (the Editor page); integrations (the Integrations page, access on, after an agent's
# call); integrations-off (the same page with access off); support (the support window).
# Each run is a private session (scripts/private-session.sh): settings, keyring and home are
# thrown away afterwards. The agent endpoint's port is fixed, so no other editor may be running.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

endpoint=http://127.0.0.1:17327/mcp
tag_attribute=user.com.apple.metadata:_kMDItemUserTags

fail() {
  echo "screenshots: $*" >&2
  exit 1
}

# Polls `command...` every 0.2 s until it succeeds, for at most `seconds`.
wait_for() {
  local seconds=$1 what=$2
  shift 2
  local deadline=$((SECONDS + seconds))
  until "$@"; do
    ((SECONDS < deadline)) || fail "timed out after ${seconds}s waiting for $what"
    sleep 0.2
  done
}

if [[ "${1:-}" != --shoot ]]; then
  out=$(realpath -m "${1:-$root/build/screenshots}")
  # Beyond the build's packages: ImageMagick grabs a window, the X utilities find it, attr and
  # plistutil write colour tags, jq reads the agent's answers, and GTK's platform theme gives Qt
  # the desktop's light or dark palette and icon theme.
  # xdotool types the keys that open the settings and support windows.
  "$root/scripts/install-deps.sh" imagemagick x11-utils xdotool attr libplist-utils jq curl \
    qt6-gtk-platformtheme adwaita-icon-theme fonts-dejavu-core
  dir="$root/build/run"
  # The maker's pages are build options, empty by default; the pictures show the support
  # window's rows with the addresses kept for examples.
  pages=()
  for page in TIPS FEEDBACK WEBSITE TICKETS APPS; do
    pages+=("-DQUORVEL_${page}_URL=https://example.org/quorvel/${page,,}")
  done
  "$root/scripts/build.sh" "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEL_BUILD_TESTS=OFF "${pages[@]}"
  [[ -x "$dir/quorvel" ]] || fail "the build made no editor"
  if curl -s -o /dev/null --max-time 2 -X POST "$endpoint"; then
    fail "something already listens on the agent port (another editor?); quit it first"
  fi
  mkdir -p "$out"
  # The session's bus and the accessibility services it starts talk a lot; shown only on failure.
  log=$(mktemp)
  trap 'rm -f "$log"' EXIT
  for palette in light dark; do
    for scene in placeholder full find preview image settings integrations integrations-off support; do
      if ! xvfb-run -a -s "-screen 0 1280x800x24" "$root/scripts/private-session.sh" \
        "$root/scripts/screenshots.sh" --shoot "$dir/quorvel" "$palette" "$scene" "$out/$scene-$palette.png" >"$log" 2>&1; then
        cat "$log" >&2
        fail "no $palette picture of the $scene window"
      fi
    done
  done
  echo "$out"
  exit 0
fi

# ---- One picture, inside the private session and the virtual display ----
binary=$2 palette=$3 scene=$4 picture=$5

# The desktop settings a GTK user has: the dark preference, and a steady caret so that the
# window stops changing once it has drawn.
mkdir -p "$XDG_CONFIG_HOME/gtk-3.0"
prefers_dark=false
[[ $palette == dark ]] && prefers_dark=true
printf '[Settings]\ngtk-application-prefer-dark-theme=%s\ngtk-cursor-blink=false\n' "$prefers_dark" \
  >"$XDG_CONFIG_HOME/gtk-3.0/settings.ini"

# A colour-tag attribute holding the given tags ("Red\n6" ...) as a binary property list.
tag() {
  local file=$1
  shift
  local xml="$HOME/tags.plist" binary_plist="$HOME/tags.bplist"
  {
    echo '<?xml version="1.0" encoding="UTF-8"?>'
    echo '<plist version="1.0"><array>'
    for name in "$@"; do printf '<string>%s</string>\n' "$name"; done
    echo '</array></plist>'
  } >"$xml"
  plistutil -i "$xml" -o "$binary_plist" -f bin
  setfattr -n "$tag_attribute" -v "0x$(od -An -v -tx1 "$binary_plist" | tr -d ' \n')" "$file" ||
    echo "screenshots: this file system keeps no extended attributes; no colour tags" >&2
}
red=$'Red\n6' orange=$'Orange\n7' green=$'Green\n2' blue=$'Blue\n4' purple=$'Purple\n3'

settings="$XDG_CONFIG_HOME/Zelvani/Quorvel.conf"
mkdir -p "$(dirname "$settings")"
access=true
[[ $scene == integrations-off ]] && access=false
printf '[General]\nquorvelMCPEnabled=%s\nquorvelMCPAllowsWriting=true\n' "$access" >"$settings"
files=()
case $scene in placeholder | settings | integrations | integrations-off | support) with_files=false ;; *) with_files=true ;; esac
if $with_files; then
  vault="$HOME/Notes"
  mkdir -p "$vault/Projects/Designs" "$vault/Projects/Archive" "$vault/Journal" "$vault/Recipes"
  printf 'Roadmap\n\n- Ship the sidebar\n- Colour labels in the open-files list\n- Find bar\n\nA find bar that searches as you type, counts the matches, and replaces one or all of them, with switches for case, whole words, wrapping around and regular expressions, all without leaving the keyboard.\n\n- Line numbers beside wrapped lines\n- Tests for the bar\n' >"$vault/Projects/Roadmap.txt"
  printf 'Budget 2026\nRent     1200\nTravel    300\n' >"$vault/Projects/Budget.txt"
  printf 'Old plans.\n' >"$vault/Projects/Archive/2025.txt"
  printf '# Ideas\n\nA plain-text editor that *stays out of the way*.\n\n## Next\n\n1. Folders in the sidebar\n2. **Colour** labels\n\n| Idea | Status |\n| --- | --- |\n| Sidebar | done |\n| Preview | next |\n\n![A sketch](Projects/Designs/Sketch.png)\n' >"$vault/Ideas.md"
  printf '# 12 January\n\nWalked to the lake.\n' >"$vault/Journal/2026-01-12.md"
  printf '# Bread\n\n500 g flour, 350 g water, 10 g salt.\n' >"$vault/Recipes/Bread.md"
  printf 'Shopping: apples, coffee, rye flour.\n' >"$vault/Inbox.txt"
  convert -size 480x300 gradient:'#6545A8-#C6B2FA' -fill white -draw 'circle 340,90 380,90' \
    -fill '#2E2A40' -draw 'polygon 0,300 150,150 260,240 340,170 480,300' "$vault/Projects/Designs/Sketch.png"
  tag "$vault/Projects/Roadmap.txt" "$red"
  tag "$vault/Projects/Budget.txt" "$green" "$blue"
  tag "$vault/Journal" "$purple"
  tag "$vault/Ideas.md" "$orange"
  tag "$vault/Projects/Designs/Sketch.png" "$blue"
  printf 'vaultPaths="%s"\n' "$vault" >>"$settings"
  files=("$vault/Projects/Roadmap.txt" "$vault/Ideas.md" "$vault/Projects/Designs/Sketch.png")
fi

# The editor draws on the virtual display; private-session.sh chose offscreen for the tests.
QT_QPA_PLATFORM=xcb QT_QPA_PLATFORMTHEME=gtk3 "$binary" "${files[@]}" >"$HOME/editor.log" 2>&1 &
editor=$!
stop_editor() {
  kill "$editor" 2>/dev/null || return 0
  local deadline=$((SECONDS + 10))
  while kill -0 "$editor" 2>/dev/null && ((SECONDS < deadline)); do sleep 0.1; done
  kill -KILL "$editor" 2>/dev/null || true
}
trap stop_editor EXIT

running() { kill -0 "$editor" 2>/dev/null || fail "the editor stopped: $(tail -5 "$HOME/editor.log")"; }
listening() {
  running
  curl -s -o /dev/null --max-time 2 -X POST "$endpoint"
}

# The window of the editor with this title: viewable and of real size (Qt keeps a few hidden ones).
window=
find_window() {
  local id title=$1
  for id in $(xwininfo -root -children | awk '$1 ~ /^0x/ {print $1}'); do
    [[ $(xprop -id "$id" _NET_WM_PID 2>/dev/null) == *"= $editor" ]] || continue
    xwininfo -id "$id" | grep -q 'Map State: IsViewable' || continue
    (($(xwininfo -id "$id" | awk '/Width:/ {print $2}') > 300)) || continue
    [[ -z $title || $(xprop -id "$id" _NET_WM_NAME 2>/dev/null) == *"\"$title\""* ]] || continue
    window=$id
    return 0
  done
  return 1
}

if [[ $scene == integrations-off ]]; then
  # Without access there is no endpoint to drive the editor by; the keyboard opens the page.
  wait_for 60 "the editor's window" find_window Untitled
else
  wait_for 60 "the agent endpoint" listening
fi
if [[ $scene != integrations-off ]]; then
token=
read_token() { token=$(secret-tool lookup service com.zelvani.Quorvel.mcp account local-agent 2>/dev/null); [[ -n $token ]]; }
wait_for 30 "the access token" read_token

# One JSON-RPC request; prints the answer's JSON (a streamed answer's data line as well).
rpc() {
  local body=$1
  curl -s --max-time 20 -X POST "$endpoint" \
    -H "Authorization: Bearer $token" -H 'Accept: application/json, text/event-stream' \
    -H 'Content-Type: application/json' -H 'MCP-Protocol-Version: 2025-06-18' --data-binary "$body" |
    sed -n -e 's/^data: //p' -e t -e '/^{/p'
}
# Calls a tool with a JSON object of arguments; prints the tool's JSON result.
tool() {
  local answer
  answer=$(rpc "$(jq -cn --arg name "$1" --argjson arguments "$2" \
    '{jsonrpc: "2.0", id: 2, method: "tools/call", params: {name: $name, arguments: $arguments}}')")
  if [[ $(jq '.error != null or .result.isError == true' <<<"$answer") != false ]]; then
    fail "$1 failed: $answer"
  fi
  jq -r '.result.content[0].text' <<<"$answer"
}
rpc '{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"screenshots","version":"1.0.0"}}}' |
  jq -e '.result.serverInfo' >/dev/null || fail "initialize failed"
rpc '{"jsonrpc":"2.0","method":"notifications/initialized"}' >/dev/null
fi

tab_of() { tool list_tabs '{}' | jq -r --arg suffix "$1" '.tabs[] | select(.name | endswith($suffix)) | .tab_id'; }
tab_count_is() { [[ $(tool list_tabs '{}' | jq '.tabs | length') == "$1" ]]; }

if $with_files; then
  wait_for 30 "the three tabs" tab_count_is 3
  text_tab=$(tab_of .txt)
  revision=$(tool read_file "$(jq -cn --arg tab "$text_tab" '{tab_id: $tab}')" | jq -r .revision)
  tool edit_text "$(jq -cn --arg tab "$text_tab" --arg revision "$revision" \
    '{tab_id: $tab, expected_revision: $revision, old_text: "- Find bar", new_text: "- Find bar\n- Screenshots"}')" >/dev/null
  [[ $(tool list_tabs '{}' | jq -r --arg tab "$text_tab" '.tabs[] | select(.tab_id == $tab) | .dirty') == true ]] ||
    fail "the text tab did not become dirty"
  case $scene in
  full) tool select_tab "$(jq -cn --arg tab "$(tab_of .md)" '{tab_id: $tab}')" >/dev/null ;;
  find)
    tool set_editor_settings '{"wrap": true}' >/dev/null
    tool select_tab "$(jq -cn --arg tab "$text_tab" '{tab_id: $tab}')" >/dev/null
    tool find_text "$(jq -cn --arg tab "$text_tab" '{tab_id: $tab, query: "find"}')" >/dev/null
    ;;
  preview)
    markdown_tab=$(tab_of .md)
    tool select_tab "$(jq -cn --arg tab "$markdown_tab" '{tab_id: $tab}')" >/dev/null
    tool set_markdown_preview "$(jq -cn --arg tab "$markdown_tab" '{tab_id: $tab, enabled: true}')" >/dev/null
    ;;
  image) tool select_tab "$(jq -cn --arg tab "$(tab_of .png)" '{tab_id: $tab}')" >/dev/null ;;
  esac
elif [[ $scene == placeholder ]]; then
  # The editor opens an untitled tab when started without files; closing it leaves the window
  # with no tab, which is what a user sees after closing the last one.
  wait_for 30 "the untitled tab" tab_count_is 1
  tool close_tab "$(jq -cn --arg tab "$(tab_of Untitled)" '{tab_id: $tab}')" >/dev/null
  wait_for 10 "the tab to close" tab_count_is 0
elif [[ $scene == integrations ]]; then
  # An agent's call, so that the page's activity rows have something to show.
  tool list_tabs '{}' >/dev/null
fi

case $scene in
settings | integrations | integrations-off | support)
  # Keys as a user types them, into the editor's window: Ctrl+, for the settings; Alt+H, then
  # Return on the Help menu's first item for the support window.
  wait_for 30 "the editor's window" find_window Untitled
  xdotool windowfocus --sync "$window"
  if [[ $scene == support ]]; then
    xdotool key --clearmodifiers alt+h
    sleep 0.5
    xdotool key Return
    wait_for 30 "the support window" find_window "Support Quorvel"
  else
    xdotool key --clearmodifiers ctrl+comma
    wait_for 30 "the settings window" find_window "Quorvel Settings"
    if [[ $scene == integrations* ]]; then
      # The sidebar's second entry.
      xdotool mousemove --window "$window" 85 76 click 1
    fi
  fi
  ;;
*) wait_for 30 "the editor's window" find_window "" ;;
esac

# Drawn when three grabs in a row show the same pixels (after a vault scan, a preview page ...).
previous='' same=0
settled() {
  local now
  now=$(import -window "$window" rgb:- 2>/dev/null | md5sum)
  if [[ $now == "$previous" ]]; then
    same=$((same + 1))
  else
    same=0
    previous=$now
  fi
  ((same >= 2))
}
wait_for 60 "the window to finish drawing" settled
import -window "$window" "$picture"
echo "screenshots: wrote $picture" >&2
